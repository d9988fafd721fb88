// The appearance chosen on the settings page survives a reload, and the first frame already has it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { CASHIER, startSeededProgram } from '../program.mjs';
import { signIn, signInHeading } from '../screens.mjs';

let browser;
before(async () => {
	// The system prefers light, so a dark page can only come from the saved choice.
	browser = await launchBrowser({ colorScheme: 'light' });
});
after(async () => {
	await browser?.close();
});

const LIGHT_CANVAS = 'rgb(244, 246, 248)';
const DARK_CANVAS = 'rgb(11, 16, 36)';

const themeAttribute = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const canvasColour = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test('each theme choice is applied at once and kept across reloads', async () => {
	const program = await startSeededProgram();
	const page = await browser.newPage();
	try {
		await page.goto(program.url);
		await signInHeading(page).waitFor();
		assert.equal(await themeAttribute(page), null);
		await signIn(page, CASHIER.username, CASHIER.password);
		await page.getByRole('navigation', { name: 'Secciones' }).getByRole('link', { name: 'Ajustes' }).click();

		const choices = [
			{ label: 'Oscuro', attribute: 'dark', canvas: DARK_CANVAS },
			{ label: 'Claro', attribute: 'light', canvas: LIGHT_CANVAS },
			{ label: 'Oscuro', attribute: 'dark', canvas: DARK_CANVAS },
			{ label: 'Sistema', attribute: null, canvas: LIGHT_CANVAS }
		];
		const themeGroup = page.getByRole('radiogroup', { name: 'Tema' });
		for (const choice of choices) {
			await themeGroup.getByText(choice.label, { exact: true }).click();
			assert.equal(await themeAttribute(page), choice.attribute, `${choice.label} at once`);
			assert.equal(await canvasColour(page), choice.canvas, `${choice.label} colours`);

			await page.reload();
			await themeGroup.waitFor();
			assert.equal(await themeAttribute(page), choice.attribute, `${choice.label} after a reload`);
			assert.equal(await canvasColour(page), choice.canvas, `${choice.label} colours after a reload`);
			assert.equal(await themeGroup.getByRole('radio', { name: choice.label }).isChecked(), true);
		}

		// The saved choice is set by the start address itself, before any of the application's code runs.
		await themeGroup.getByText('Oscuro', { exact: true }).click();
		await page.route('**/_app/**', (route) => route.abort());
		await page.reload();
		assert.equal(await themeAttribute(page), 'dark');
		await page.unroute('**/_app/**');
	} catch (error) {
		error.message += `\n--- tarvel-nova stderr ---\n${program.log()}`;
		throw error;
	} finally {
		await page.close();
		await program.close();
	}
});
