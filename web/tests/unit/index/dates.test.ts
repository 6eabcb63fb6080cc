import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { groupByDay, historyBounds } from "../../../src/pages/index/history/dates";
import { parseTimestamp } from "../../../src/shared/timestamp";

// Node reads TZ afresh when it changes, so each block runs in its own zone.
function inZone(zone: string, body: () => void) {
  describe(`in ${zone}`, () => {
    let previous: string | undefined;
    beforeAll(() => {
      previous = process.env.TZ;
      process.env.TZ = zone;
    });
    afterAll(() => {
      if (previous === undefined) delete process.env.TZ;
      else process.env.TZ = previous;
    });
    body();
  });
}

const label = (d: Date) => `${d.getMonth() + 1}/${d.getDate()}`;

function labels(now: string, createdAt: string[]) {
  const rows = createdAt.map((c, i) => ({ id: i, createdAt: c }));
  return groupByDay(rows, parseTimestamp(now)!, label).map((g) => [g.label, g.rows.map((r) => r.id)]);
}

inZone("Europe/Berlin", () => {
  it.each([
    // from and to are the local start and end of the chosen days
    { from: "2026-01-15", to: "2026-01-15", want: { from: "2026-01-14T23:00:00.000Z", to: "2026-01-15T22:59:59.999Z" } },
    { from: "2026-07-01", to: null, want: { from: "2026-06-30T22:00:00.000Z", to: null } },
    { from: null, to: "2026-07-01", want: { from: null, to: "2026-07-01T21:59:59.999Z" } },
    // 29 March has 23 hours: it starts in winter time and ends in summer time
    { from: "2026-03-29", to: "2026-03-29", want: { from: "2026-03-28T23:00:00.000Z", to: "2026-03-29T21:59:59.999Z" } },
    // 25 October has 25 hours
    { from: "2026-10-25", to: "2026-10-25", want: { from: "2026-10-24T22:00:00.000Z", to: "2026-10-25T22:59:59.999Z" } },
    { from: null, to: null, want: { from: null, to: null } },
    { from: "2026-02-30", to: "soon", want: { from: null, to: null } },
  ])("bounds of $from – $to", ({ from, to, want }) => {
    expect(historyBounds(from, to)).toEqual(want);
  });

  it("labels the calendar day before today Yesterday, also after a 23-hour day", () => {
    // 00:30 on 30 March: 24 hours earlier is still 28 March, which is two calendar days back.
    expect(
      labels("2026-03-30T00:30:00+02:00", [
        "2026-03-30T00:10:00+02:00",
        "2026-03-29T22:15:00Z", // 00:15 local on the 30th
        "2026-03-29T23:50:00+02:00",
        "2026-03-29T00:20:00+01:00",
        "2026-03-28T23:45:00+01:00",
        "2026-03-28T08:00:00.123456789+01:00",
        "2026-03-20T10:00:00+01:00",
      ]),
    ).toEqual([
      ["Today", [0, 1]],
      ["Yesterday", [2, 3]],
      ["3/28", [4, 5]],
      ["3/20", [6]],
    ]);
  });

  it("keeps non-adjacent rows of one day in separate groups and labels unreadable times", () => {
    expect(labels("2026-05-10T12:00:00+02:00", ["2026-05-10T11:00:00+02:00", "garbage", "2026-05-10T09:00:00+02:00"])).toEqual([
      ["Today", [0]],
      ["Unknown date", [1]],
      ["Today", [2]],
    ]);
  });
});

inZone("America/New_York", () => {
  it.each([
    { from: "2026-01-15", to: "2026-01-15", want: { from: "2026-01-15T05:00:00.000Z", to: "2026-01-16T04:59:59.999Z" } },
    // 8 March springs forward at 02:00, 1 November falls back
    { from: "2026-03-08", to: "2026-03-08", want: { from: "2026-03-08T05:00:00.000Z", to: "2026-03-09T03:59:59.999Z" } },
    { from: "2026-11-01", to: "2026-11-01", want: { from: "2026-11-01T04:00:00.000Z", to: "2026-11-02T04:59:59.999Z" } },
    { from: "2026-06-30", to: "2026-07-02", want: { from: "2026-06-30T04:00:00.000Z", to: "2026-07-03T03:59:59.999Z" } },
  ])("bounds of $from – $to", ({ from, to, want }) => {
    expect(historyBounds(from, to)).toEqual(want);
  });

  it.each([
    {
      // late on the 25-hour day: 24 hours back is still 1 November, yet yesterday was 31 October
      now: "2026-11-01T23:30:00-05:00",
      rows: ["2026-11-01T00:30:00-04:00", "2026-10-31T12:00:00-04:00", "2026-10-30T23:00:00-04:00"],
      want: [["Today", [0]], ["Yesterday", [1]], ["10/30", [2]]],
    },
    {
      // just after midnight following the 23-hour day: 24 hours back is already 7 March
      now: "2026-03-09T00:30:00-04:00",
      rows: ["2026-03-09T00:05:00-04:00", "2026-03-08T01:30:00-05:00", "2026-03-07T23:45:00-05:00"],
      want: [["Today", [0]], ["Yesterday", [1]], ["3/7", [2]]],
    },
  ])("day labels at $now", ({ now, rows, want }) => {
    expect(labels(now, rows)).toEqual(want);
  });
});

describe("parseTimestamp", () => {
  it.each([
    ["2026-03-14T09:26:53+01:00", "2026-03-14T08:26:53.000Z"],
    ["2026-03-14T09:26:53.5+01:00", "2026-03-14T08:26:53.500Z"],
    ["2026-03-14T09:26:53.123456+00:00", "2026-03-14T09:26:53.123Z"],
    ["2026-03-14T09:26:53.987654321-05:30", "2026-03-14T14:56:53.987Z"],
    ["2026-03-14T09:26:53Z", "2026-03-14T09:26:53.000Z"],
  ])("%s is %s", (text, iso) => {
    expect(parseTimestamp(text)?.toISOString()).toBe(iso);
  });

  it.each(["", "2026-03-14", "2026-03-14T09:26:53", "yesterday"])("%j is no timestamp", (text) => {
    expect(parseTimestamp(text)).toBeNull();
  });
});
