// The document dialogs against the real program: the receipt of a sale, a customer's statement and the
// partial count of the open drawer each print and save their PDF once for each click a person means,
// however the clicks of a double click fall.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { callsOfEveryPress, goTo, signedInPage, waitForNoticesGone } from '../screens.mjs';
import { cash, commandCaller, completeSale, onCredit, saveCustomer, saveProducts, signedInAs } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', price: 2500 };
const CUSTOMER = { name: 'Marta Gómez', document: '1020304', creditLimit: 20000 };

describe('document dialogs', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let sold;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		const ipc = commandCaller(program.url);
		let rice;
		let customer;
		await signedInAs(ipc, ADMIN, async () => {
			[rice] = await saveProducts(ipc, [RICE]);
			customer = await saveCustomer(ipc, CUSTOMER);
			// Printing needs a receipt printer's paper; the program has no printer here, so each print is
			// refused after its call, which is what is counted.
			await ipc('business_save_settings', {
				settings: { paper: 'thermal80', series: 'A', autoPrint: false, printerName: null }
			});
		});
		await signedInAs(ipc, CASHIER, async () => {
			await ipc('cash_open', { openingFloat: 10000 });
			sold = await completeSale(ipc, [{ product: rice }], [cash(2500)]);
			await completeSale(ipc, [{ product: rice }], [onCredit(2500)], customer.id);
		});
		page = await signedInPage(browser, program, CASHIER);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	// Leaving the page closes whatever dialog a test before left open.
	beforeEach(async () => {
		await goTo(page, '/');
		await waitForNoticesGone(page);
	});

	const dialogs = [
		{
			name: 'the receipt',
			commands: 'receipt',
			open: async () => {
				await goTo(page, '/ventas');
				await page.getByRole('row', { name: new RegExp(sold.receiptNo) }).click();
				return page.getByRole('dialog', { name: 'Comprobante' });
			}
		},
		{
			name: 'the statement',
			commands: 'statement',
			open: async () => {
				await goTo(page, '/clientes');
				await page.getByRole('row', { name: new RegExp(CUSTOMER.name) }).click();
				await page.getByRole('dialog', { name: CUSTOMER.name }).getByRole('button', { name: 'Estado de cuenta' }).click();
				return page.getByRole('dialog', { name: 'Estado de cuenta' });
			}
		},
		{
			name: "the open drawer's partial count",
			commands: 'cash_report',
			open: async () => {
				await goTo(page, '/caja');
				await page.getByRole('button', { name: 'Arqueo parcial' }).click();
				return page.getByRole('dialog', { name: 'Informe de caja' });
			}
		}
	];
	const actions = [
		{ button: 'Imprimir', command: 'print', alsoAwait: undefined },
		{ button: 'Guardar PDF', command: 'pdf', alsoAwait: () => page.waitForEvent('download') }
	];

	for (const dialog of dialogs) {
		for (const action of actions) {
			test(`${dialog.name}: "${action.button}" acts once per click, once per double click, and on Enter`, async () => {
				const opened = await dialog.open();
				await opened.getByLabel('Documento').waitFor();
				let downloads = 0;
				const countDownload = () => (downloads += 1);
				page.on('download', countDownload);
				try {
					const button = opened.getByRole('button', { name: action.button, exact: true });
					const calls = await callsOfEveryPress(button, `${dialog.commands}_${action.command}`, {
						alsoAwait: action.alsoAwait
					});
					// The click, the first click of the double click at once, and Enter.
					assert.equal(calls, 3);
					if (action.alsoAwait) assert.equal(downloads, 3);
				} finally {
					page.off('download', countDownload);
				}
			});
		}
	}
});
