// Escape in the dialogs that open on a search field, pressed with real key events: the customer picker of
// the sell page and the new purchase with its product search. The first press empties a search text;
// the press on an empty search field, or on any other field, closes the dialog.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { goTo, signedInPage, signOutAndIn, typeKeyByKey } from '../screens.mjs';

describe('Escape in a dialog', { concurrency: false }, () => {
	let browser;
	let program;
	let page;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		page = await signedInPage(browser, program, CASHIER);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	/**
	 * Opens the dialog with `open`, types `text` into `field` (when given, else leaves the field the dialog
	 * focused), presses Escape and answers whether the dialog is still open and what the field then holds.
	 */
	async function escapeFrom(dialog, field, { open, text }) {
		await open();
		await dialog.waitFor();
		if (text !== undefined) await typeKeyByKey(field, text);
		await page.keyboard.press('Escape');
		// Either answer of the page comes within the key's turn; a closing dialog is given time to go.
		await dialog.waitFor({ state: 'hidden', timeout: 2000 }).catch(() => {});
		return { open: await dialog.isVisible(), value: (await dialog.isVisible()) ? await field.inputValue() : null };
	}

	async function expectEscapeRules(dialog, search, otherField, open) {
		assert.deepEqual(await escapeFrom(dialog, search, { open }), { open: false, value: null }, 'the empty search field');

		assert.deepEqual(
			await escapeFrom(dialog, search, { open, text: 'zz' }),
			{ open: true, value: '' },
			'a search text is emptied first'
		);
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'hidden' });

		if (otherField) {
			assert.deepEqual(
				await escapeFrom(dialog, otherField, { open, text: 'F-7' }),
				{ open: false, value: null },
				'another field'
			);
		}
	}

	test('the customer picker closes from its search field, at most after a press that empties it', async () => {
		await goTo(page, '/vender');
		const picker = page.getByRole('dialog', { name: 'Cliente de la venta' });
		const open = () => page.getByRole('button', { name: /Cambiar$/ }).click();
		await expectEscapeRules(picker, picker.getByLabel('Buscar cliente'), null, open);
	});

	test('the new purchase closes from its product search and from its other fields', async () => {
		await signOutAndIn(page, ADMIN);
		await goTo(page, '/compras');
		const dialog = page.getByRole('dialog', { name: 'Nueva compra' });
		const open = () => page.getByRole('button', { name: 'Nueva compra' }).click();
		await expectEscapeRules(dialog, dialog.getByLabel('Agregar producto'), dialog.getByLabel('Factura o referencia'), open);
	});
});
