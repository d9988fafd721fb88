// The page is drawn only in the web view: no server rendering, nothing rendered at build time.
export const ssr = false;
export const prerender = false;
