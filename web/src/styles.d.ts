// Pages import their stylesheets for the bundler, which emits them as <link> elements.
declare module "*.css";
