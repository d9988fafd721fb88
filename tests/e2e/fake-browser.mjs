// A stand-in for the desktop's browser in the Google sign-in: an `xdg-open` placed first on the program's
// PATH. Given the authorization address, it records it, waits until the test lets it go, then visits the
// program's loopback listener at each target ("{state}" stands for the address's state) and records the
// pages it was shown. It never goes near Google. Its files appear whole (written aside, then renamed), and
// it ends once the test has removed its folder, so that a failed test leaves no process holding the output.
import { chmod, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const SCRIPT = `
const fs = require('node:fs');
const http = require('node:http');
const dir = process.env.FAKE_BROWSER_DIR;
const address = process.argv[2];
const publish = (name, text) => {
	fs.writeFileSync(dir + '/.' + name, text);
	fs.renameSync(dir + '/.' + name, dir + '/' + name);
};
publish('address', address);
const url = new URL(address);
const port = new URL(url.searchParams.get('redirect_uri')).port;
const state = url.searchParams.get('state');
const targets = JSON.parse(process.env.FAKE_BROWSER_TARGETS).map((target) => target.replaceAll('{state}', state));
const visit = (path) =>
	new Promise((resolve) => {
		http.get({ host: '127.0.0.1', port, path }, (response) => {
			let page = '';
			response.setEncoding('utf8');
			response.on('data', (chunk) => (page += chunk));
			response.on('end', () => resolve(page));
		}).on('error', (error) => resolve('error: ' + error.message));
	});
(async () => {
	while (!fs.existsSync(dir + '/go')) {
		if (!fs.existsSync(dir)) process.exit(0);
		await new Promise((resolve) => setTimeout(resolve, 20));
	}
	const pages = [];
	for (const target of targets) pages.push(await visit(target));
	publish('pages.json', JSON.stringify(pages));
})();
`;

/** Installs the fake browser; `env` goes into the program's environment. */
export async function installFakeBrowser({ targets }) {
	const dir = await mkdtemp(join(tmpdir(), 'tarvel-e2e-browser-'));
	const opener = join(dir, 'xdg-open');
	await writeFile(opener, `#!${process.execPath}\n${SCRIPT}`);
	await chmod(opener, 0o755);
	const exists = (name) =>
		stat(join(dir, name)).then(
			() => true,
			() => false
		);
	const written = async (name) => {
		while (!(await exists(name))) await new Promise((resolve) => setTimeout(resolve, 20));
		return readFile(join(dir, name), 'utf8');
	};
	return {
		env: {
			PATH: `${dir}:${process.env.PATH}`,
			FAKE_BROWSER_DIR: dir,
			FAKE_BROWSER_TARGETS: JSON.stringify(targets)
		},
		/** Whether the program started the browser at all. */
		opened: () => exists('address'),
		/** The address the browser was given, once it has started. */
		address: () => written('address'),
		/** Lets the browser make its visits. */
		go: () => writeFile(join(dir, 'go'), ''),
		/** The pages the browser was shown, once it has made all its visits. */
		pages: async () => JSON.parse(await written('pages.json')),
		close: () => rm(dir, { recursive: true, force: true })
	};
}

/**
 * Installs an `xdg-open` with no browser behind it, as xdg-open is on a desktop without one: it says so on
 * its error output, naming the address, and ends with its status 3 ("no method available").
 */
export async function installBrowserlessOpener() {
	const dir = await mkdtemp(join(tmpdir(), 'tarvel-e2e-no-browser-'));
	const opener = join(dir, 'xdg-open');
	await writeFile(opener, `#!/bin/sh\necho "xdg-open: no method available for opening '$1'" >&2\nexit 3\n`);
	await chmod(opener, 0o755);
	return {
		env: { PATH: `${dir}:${process.env.PATH}` },
		close: () => rm(dir, { recursive: true, force: true })
	};
}
