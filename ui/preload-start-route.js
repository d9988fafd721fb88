// Runs after `vite build`. The fallback page names only the router and the root layout, so the start
// page's own modules and sheet were asked for only once those had run: a second round of requests
// before the sign-in screen could appear. This names them in the fallback page too, taken from the build's
// own manifest (the same lists the server would write into the page), so new chunk names never go stale.
import { readFile, writeFile } from 'node:fs/promises';

const START_ROUTE = '/';
const FALLBACK_PAGE = 'build/index.html';
const SERVER_MANIFEST = './.svelte-kit/output/server/manifest-full.js';

const { manifest } = await import(SERVER_MANIFEST);
const route = manifest._.routes.find((candidate) => candidate.id === START_ROUTE);
if (!route?.page) throw new Error(`The build has no page for the route ${START_ROUTE}`);

// The router loads the route's layouts, its error pages and the page itself before it draws anything.
const { layouts, errors, leaf } = route.page;
const indexes = [...layouts, ...errors, leaf].filter((index) => index !== undefined);
const nodes = await Promise.all(indexes.map((index) => manifest._.nodes[index]()));

let html = await readFile(FALLBACK_PAGE, 'utf8');
const named = new Set([...html.matchAll(/href="([^"]+)"/g)].map((match) => match[1]));
// Files are named the way the page already names the router's entry, whatever the base path.
const startHref = [...named].find((href) => href.endsWith(manifest._.client.start));
if (startHref === undefined) throw new Error(`${FALLBACK_PAGE} does not name ${manifest._.client.start}`);
const prefix = startHref.slice(0, -manifest._.client.start.length);
const links = [];
const addLink = (file, rel) => {
	const href = `${prefix}${file}`;
	if (named.has(href)) return;
	named.add(href);
	links.push(`<link href="${href}" rel="${rel}">`);
};
for (const node of nodes) node.imports.forEach((file) => addLink(file, 'modulepreload'));
for (const node of nodes) node.stylesheets.forEach((file) => addLink(file, 'stylesheet'));

if (!html.includes('</head>')) throw new Error(`${FALLBACK_PAGE} has no </head>`);
html = html.replace('</head>', () => `\t${links.join('\n\t\t')}\n\t</head>`);
await writeFile(FALLBACK_PAGE, html);
