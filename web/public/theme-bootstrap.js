// Runs before any module, so the first paint already has the theme's colours. The settings module keeps
// the "morvane.theme" mirror up to date; the table below is the one of src/shared/theme.ts.
(function () {
  var BASE = {
    light: "light",
    dark: "dark",
    graphite: "light",
    carbon: "dark",
    amethyst: "dark",
    "glass-light": "light",
    "glass-dark": "dark",
  };
  var stored;
  try {
    stored = window.localStorage.getItem("morvane.theme");
  } catch (e) {
    return; // storage unreadable: keep the stylesheet's light root values
  }
  if (stored === null) stored = "system";
  var theme = Object.prototype.hasOwnProperty.call(BASE, stored)
    ? stored
    : window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches
      ? "dark"
      : "light";
  var root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = BASE[theme];
})();
