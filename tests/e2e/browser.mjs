// Starts Debian's own Chromium for the browser tests; a downloaded browser is never used.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = '/usr/bin/chromium';

const CHROMIUM_ARGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--disable-quic',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

/**
 * A browser context on a fresh profile folder, removed again by `close()`.
 * The window matches the program's main window (1100 by 720).
 */
export async function launchBrowser({ viewport = { width: 1100, height: 720 }, colorScheme = 'light' } = {}) {
	const profile = await mkdtemp(join(tmpdir(), 'tarvel-e2e-'));
	const context = await chromium.launchPersistentContext(profile, {
		executablePath: CHROMIUM_PATH,
		headless: true,
		args: CHROMIUM_ARGS,
		viewport,
		colorScheme,
		locale: 'es-CO',
		timezoneId: 'America/Bogota',
		acceptDownloads: true
	});
	return {
		context,
		async newPage() {
			return context.newPage();
		},
		async close() {
			await context.close();
			await rm(profile, { recursive: true, force: true });
		}
	};
}
