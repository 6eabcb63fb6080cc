// The native side writes RFC 3339 texts in local time with a numeric offset and 0, 3, 6 or 9 fraction
// digits. Date.parse only promises to read three fraction digits, so the text is read here.

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):?(\d{2}))$/;

/** The instant of an RFC 3339 text (fractions below a millisecond dropped), or null when it is not one. */
export function parseTimestamp(text: string): Date | null {
  const m = RFC3339.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s, fraction, zulu, sign, oh, om] = m;
  const ms = fraction ? Number((fraction + "00").slice(0, 3)) : 0;
  let utc = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
  if (!zulu) {
    const offsetMin = Number(oh) * 60 + Number(om);
    utc -= (sign === "-" ? -1 : 1) * offsetMin * 60_000;
  }
  const date = new Date(utc);
  return Number.isNaN(date.getTime()) ? null : date;
}
