// Takes screenshots of the page against the fake back end, to look at the UI by eye.
//   TARVEL_WEB_BUILD_DIR=<build>/ui-work/build node screenshot.mjs <out-dir>   (in <build>/e2e-work)
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { launchBrowser } from './browser.mjs';
import { startFakeBackend } from './fake-backend.mjs';
import { signIn } from './screens.mjs';

const outDir = process.argv[2] ?? 'screenshots';
await mkdir(outDir, { recursive: true });
const fake = await startFakeBackend({ updateReady: true });
for (const colorScheme of ['light', 'dark']) {
	const browser = await launchBrowser({ colorScheme });
	try {
		const page = await browser.newPage();
		await page.goto(fake.url);
		await page.getByRole('heading', { name: 'Iniciar sesión' }).waitFor();
		await page.waitForTimeout(2200);
		await page.screenshot({ path: join(outDir, `signin-${colorScheme}.png`) });
		await page.getByRole('button', { name: 'Crear cuenta' }).click();
		await page.screenshot({ path: join(outDir, `register-${colorScheme}.png`) });
		await page.getByRole('button', { name: 'Iniciar sesión' }).click();
		await signIn(page, 'admin', 'clave');
		await page.getByRole('navigation', { name: 'Secciones' }).waitFor();
		await page.screenshot({ path: join(outDir, `workspace-${colorScheme}.png`) });
		fake.state.user = null;
	} finally {
		await browser.close();
	}
}
await fake.close();
console.log(`screenshots in ${outDir}`);
