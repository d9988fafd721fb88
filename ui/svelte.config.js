import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	compilerOptions: { runes: true },
	kit: {
		// A single page served by the program for every address; the router picks the page.
		adapter: adapter({ fallback: 'index.html', strict: true }),
		router: { type: 'pathname' },
		paths: { relative: false }
	}
};

export default config;
