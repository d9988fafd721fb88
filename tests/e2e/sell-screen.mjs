// What the tests do on the sell page, in the words of the screen.
import { CASHIER } from './program.mjs';
import { goTo, keyBurst, signedInPage, typeKeyByKey, waitForCompactText } from './screens.mjs';

/**
 * A new page of `browser` signed in as the cashier, who opens the drawer with a float of 20.000 through
 * `ipc`, on the sell page with its search field ready. Answers the page and its sell screen.
 */
export async function openTill(browser, program, ipc) {
	const page = await signedInPage(browser, program, CASHIER);
	const sell = sellScreen(page);
	await ipc('cash_open', { openingFloat: 20000 });
	await goTo(page, '/vender');
	await sell.searchField().waitFor({ state: 'visible' });
	return { page, sell };
}

export function sellScreen(page) {
	const searchField = () => page.getByLabel('Buscar producto o escanear código de barras');
	return {
		searchField,
		cart: () => page.getByRole('list', { name: 'Carrito' }),

		/** The titles of the open dialogs, from the bottom one up. */
		openDialogs: () =>
			page.locator('dialog[open]').evaluateAll((dialogs) => dialogs.map((dialog) => dialog.querySelector('h2').textContent)),

		/** Closes every dialog and empties the search field and the cart, whatever a test before left. */
		async startAfresh() {
			for (let open = (await this.openDialogs()).length; open > 0; open -= 1) {
				await page.keyboard.press('Escape');
				await page.waitForFunction((left) => document.querySelectorAll('dialog[open]').length < left, open);
			}
			await searchField().press('Escape');
			if ((await this.cart().count()) > 0) await page.getByRole('button', { name: 'Vaciar carrito' }).click();
			await page.getByText('El carrito está vacío.').waitFor();
		},

		/** Types a code into the search field and presses Enter, as a scanner does: 4 ms a key. */
		async scan(code) {
			await searchField().click();
			await keyBurst(page, [...code, 'Enter'], { keyGapMs: 4 });
		},

		async pickBySearch(text, name) {
			await typeKeyByKey(searchField(), text);
			await page.getByRole('listbox', { name: 'Resultados' }).getByRole('option', { name: new RegExp(name) }).click();
		},

		/** Makes `name` the sale's customer through the customer picker. */
		async chooseCustomer(name) {
			await page.getByRole('button', { name: /Cambiar$/ }).click();
			const picker = page.getByRole('dialog', { name: 'Cliente de la venta' });
			await typeKeyByKey(picker.getByLabel('Buscar cliente'), name);
			await picker.getByRole('button', { name: new RegExp(name) }).click();
			await page.getByRole('button', { name: new RegExp(`${name}.*Cambiar`) }).waitFor();
		},

		/** Opens the payment dialog with F9 once the cart is priced at `total`. */
		async openPayment(total) {
			await waitForCompactText(page.getByLabel('Total de la venta'), total);
			await page.keyboard.press('F9');
			const dialog = page.getByRole('dialog', { name: 'Cobrar' });
			await dialog.waitFor();
			return dialog;
		}
	};
}
