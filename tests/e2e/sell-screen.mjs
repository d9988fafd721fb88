// What the tests do on the sell page, in the words of the screen.
import { keyBurst, typeKeyByKey, waitForCompactText } from './screens.mjs';

export function sellScreen(page) {
	const searchField = () => page.getByLabel('Buscar producto o escanear código de barras');
	return {
		searchField,
		cart: () => page.getByRole('list', { name: 'Carrito' }),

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
