// The sales page for an administrator, against the real program: reached from the navigation (the window
// has no address bar), it lists the cashiers' earlier sales and voids one. The tests read the sale back
// from the program.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { goTo, navigation, signedInPage, toast } from '../screens.mjs';
import { card, cash, commandCaller, completeSale, saveProducts, signedInAs } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', price: 2500 };
const REASON = 'Cobrada dos veces';

describe('an administrator voids an earlier sale from "Ventas"', { concurrency: false }, () => {
	let browser;
	let program;
	let ipc;
	let page;
	const sold = {};

	// The program has one signed-in user at a time: the shop's past is made before the administrator's page
	// signs in. A card sale from a drawer closed since, then a cash sale from the drawer still open.
	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		let rice;
		await signedInAs(ipc, ADMIN, async () => {
			[rice] = await saveProducts(ipc, [RICE]);
		});
		await signedInAs(ipc, CASHIER, async () => {
			await ipc('cash_open', { openingFloat: 10000 });
			sold.card = await completeSale(ipc, [{ product: rice }], [card(2500)]);
			await ipc('cash_close', { counted: 10000, notes: null });
			await ipc('cash_open', { openingFloat: 10000 });
			sold.cash = await completeSale(ipc, [{ product: rice }], [cash(2500)]);
		});
		page = await signedInPage(browser, program, ADMIN);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	// The administrator's navigation is the only road there in the window.
	async function openReceiptOf(sale) {
		await goTo(page, '/');
		await navigation(page).getByRole('link', { name: 'Ventas' }).click();
		await page.getByRole('heading', { name: 'Ventas', level: 1 }).waitFor();
		await page.getByRole('row', { name: new RegExp(sale.receiptNo) }).click();
		const receipt = page.getByRole('dialog', { name: 'Comprobante' });
		await receipt.getByLabel('Documento').waitFor();
		return receipt;
	}

	const cases = [
		{ name: 'a cash sale of the open drawer, its cash refunded', sale: 'cash', cashRefund: 2500 },
		{ name: 'a card sale of a drawer closed since', sale: 'card', cashRefund: 0 }
	];

	for (const c of cases) {
		test(c.name, async () => {
			const sale = sold[c.sale];
			const receipt = await openReceiptOf(sale);
			await receipt.getByRole('button', { name: 'Anular venta' }).click();
			const reason = receipt.getByLabel('Motivo de la anulación');
			await page.waitForFunction((field) => field === document.activeElement, await reason.elementHandle());
			await page.keyboard.type(REASON, { delay: 120 });
			await receipt.getByRole('button', { name: 'Anular venta' }).click();
			await toast(page, 'Venta anulada.').waitFor();

			const stored = await ipc('sale_get', { id: sale.id });
			assert.deepEqual(stored.voided && { reason: stored.voided.reason, cashRefund: stored.voided.cashRefund }, {
				reason: REASON,
				cashRefund: c.cashRefund
			});
			await page.getByRole('row', { name: new RegExp(sale.receiptNo) }).getByText('Anulada').waitFor();
		});
	}
});
