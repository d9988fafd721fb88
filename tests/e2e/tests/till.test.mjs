// A cashier's day at the till against the real program: open the drawer, sell by barcode and by search,
// in cash, by transfer and on store credit, see a receipt, take a payment on account, let an administrator
// void a sale, move cash in and out, and close the drawer with a count. Each step checks the page and
// what the program itself answers.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import {
	compact,
	focusAndSelection,
	goTo,
	signedInPage,
	signOutAndIn,
	toast,
	typeKeyByKey,
	waitForCompactText,
	waitForNoticesGone
} from '../screens.mjs';
import { sellScreen } from '../sell-screen.mjs';
import { asAdmin, commandCaller, saveCustomer, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', barcode: '7701234567890', price: 2500 };
const OIL = { name: 'Aceite Girasol 1 l', sku: 'ACE-1', price: 12000 };
const CUSTOMER = { name: 'Marta Gómez', document: '1020304', creditLimit: 20000 };

describe("a cashier's day", { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let sell;
	let ipc;
	const sales = {};
	let customerId;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);

		// The catalogue and the customer come through the program's own commands, as an administrator.
		await asAdmin(ipc, async () => {
			await saveProducts(ipc, [
				{ name: RICE.name, barcodes: [RICE.barcode], price: RICE.price },
				{ name: OIL.name, sku: OIL.sku, price: OIL.price }
			]);
			const customer = await saveCustomer(ipc, {
				name: CUSTOMER.name,
				document: CUSTOMER.document,
				creditLimit: CUSTOMER.creditLimit
			});
			customerId = customer.id;
		});

		page = await signedInPage(browser, program, CASHIER);
		sell = sellScreen(page);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	async function chargeAndReadReceipt() {
		await page.getByRole('button', { name: 'Cobrar', exact: true }).last().click();
		const done = page.getByRole('dialog', { name: 'Venta cobrada' });
		await done.waitFor();
		const line = await done.getByText(/^Comprobante /).textContent();
		return { done, receiptNo: line.replace(/^Comprobante /, '').split(' · ')[0] };
	}

	test('digits typed in the middle of an amount land where the caret stands', async () => {
		await goTo(page, '/caja');
		const field = page.getByLabel('Base de efectivo');
		assert.equal(await typeKeyByKey(field, '1500'), '1.500');
		for (let press = 0; press < 3; press++) await page.keyboard.press('ArrowLeft');
		await page.keyboard.type('20');
		assert.equal(await field.inputValue(), '120.500');
		await page.keyboard.press('Backspace');
		assert.equal(await field.inputValue(), '12.500');
	});

	test('opens the drawer with a float', async () => {
		await goTo(page, '/caja');
		await page.getByText('La caja está cerrada. Ábrela con la base de efectivo para empezar a vender.').waitFor();
		await typeKeyByKey(page.getByLabel('Base de efectivo'), '50000');
		await page.getByRole('button', { name: 'Abrir caja' }).click();
		await toast(page, 'Caja abierta. Ya puedes vender.').waitFor();
		await waitForCompactText(page.getByLabel('Efectivo esperado en el cajón'), '$50.000');

		const status = await ipc('cash_status');
		assert.equal(status.summary.openingFloat, 50000);
		assert.equal(status.summary.expectedCash, 50000);
	});

	test('the quantity dialog of a product sold by the unit drops a comma and what follows it', async () => {
		await goTo(page, '/vender');
		await sell.scan(RICE.barcode);
		const quantityButton = sell.cart().getByRole('button', { name: `Cambiar cantidad de ${RICE.name}` });
		await waitForCompactText(quantityButton, '1');
		await quantityButton.click();
		const dialog = page.getByRole('dialog', { name: 'Cantidad' });
		const field = dialog.getByLabel('Cantidad (unidad)');
		assert.deepEqual(await focusAndSelection(field), { focused: true, selected: '1' });

		assert.equal(await typeKeyByKey(field, '0,5'), '0');
		assert.equal(await dialog.getByRole('button', { name: 'Aceptar' }).isDisabled(), true);
		assert.equal(await typeKeyByKey(field, '3,75'), '3');
		await dialog.getByRole('button', { name: 'Aceptar' }).click();
		await waitForCompactText(quantityButton, '3');

		await sell.cart().getByRole('button', { name: `Quitar ${RICE.name}` }).click();
		await sell.cart().getByText(RICE.name).waitFor({ state: 'detached' });
	});

	test('sells by barcode and by search with a discount, paid in cash with change', async () => {
		await goTo(page, '/vender');
		await sell.scan(RICE.barcode);
		await sell.cart().getByText(RICE.name).waitFor();
		await sell.scan(RICE.barcode);
		await waitForCompactText(sell.cart().getByRole('button', { name: `Cambiar cantidad de ${RICE.name}` }), '2');

		await sell.pickBySearch('girasol', OIL.name);
		await page.getByRole('button', { name: `Descuento para ${OIL.name}` }).click();
		await typeKeyByKey(page.getByLabel('Porcentaje de descuento'), '10');
		await page.getByRole('button', { name: 'Aplicar' }).click();
		await sell.cart().getByText('−10 %').waitFor();

		// 2 × 2.500 + 12.000 − 10 % of 12.000
		const dialog = await sell.openPayment('$15.800');
		await typeKeyByKey(dialog.getByLabel('Efectivo recibido'), '20000');
		await waitForCompactText(dialog.locator('.status'), 'Cambio$4.200');
		const { done, receiptNo } = await chargeAndReadReceipt();
		await done.getByText('Entrega de cambio').waitFor();
		assert.equal(compact(await done.locator('.big').textContent()), '$4.200');
		assert.match(compact(await done.getByText(/^Comprobante /).textContent()), /·total\$15\.800$/);

		const [listed] = await ipc('sale_list_current');
		assert.equal(listed.receiptNo, receiptNo);
		const sale = await ipc('sale_get', { id: listed.id });
		assert.equal(sale.total, 15800);
		assert.equal(sale.discountTotal, 1200);
		assert.deepEqual(
			sale.payments.map(({ method, amount, tendered, change }) => ({ method, amount, tendered, change })),
			[{ method: 'cash', amount: 15800, tendered: 20000, change: 4200 }]
		);
		sales.cash = { id: listed.id, receiptNo };

		await done.getByRole('button', { name: 'Nueva venta' }).click();
		await page.getByRole('region', { name: 'Últimas ventas' }).getByText(receiptNo).waitFor();
		assert.equal(await sell.cart().count(), 0);
	});

	test('sells by transfer with a reference', async () => {
		await sell.scan(RICE.barcode);
		const dialog = await sell.openPayment('$2.500');
		await dialog.getByRole('button', { name: 'Todo por transferencia' }).click();
		await typeKeyByKey(dialog.getByLabel('Referencia').first(), 'TR-77');
		await waitForCompactText(dialog.locator('.status'), 'Listoparacobrar');
		const { done, receiptNo } = await chargeAndReadReceipt();
		assert.equal(compact(await done.locator('.big').textContent()), '$2.500');

		const [listed] = await ipc('sale_list_current');
		const sale = await ipc('sale_get', { id: listed.id });
		assert.equal(sale.receiptNo, receiptNo);
		assert.deepEqual(
			sale.payments.map(({ method, amount, reference }) => ({ method, amount, reference })),
			[{ method: 'transfer', amount: 2500, reference: 'TR-77' }]
		);
		sales.transfer = { id: listed.id, receiptNo };
		await done.getByRole('button', { name: 'Nueva venta' }).click();
	});

	test('sells on store credit within the limit and refuses a sale over it', async () => {
		await sell.pickBySearch('ACE-1', OIL.name);
		await sell.chooseCustomer(CUSTOMER.name);
		let dialog = await sell.openPayment('$12.000');
		await dialog.getByRole('button', { name: 'Todo a fiado' }).click();
		assert.equal(compact(await dialog.getByLabel(`Fiado a ${CUSTOMER.name}`).inputValue()), '12.000');
		const { done, receiptNo } = await chargeAndReadReceipt();
		await done.getByRole('button', { name: 'Nueva venta' }).click();

		let [customer] = await ipc('customer_list', { query: { text: 'Marta', onlyDebtors: false, includeInactive: false } });
		assert.equal(customer.balance, 12000);
		const account = await ipc('customer_account', { id: customerId });
		assert.equal(account.entries[0].receiptNo, receiptNo);

		// The same again would owe 24.000 against a limit of 20.000.
		await sell.pickBySearch('ACE-1', OIL.name);
		await sell.chooseCustomer(CUSTOMER.name);
		dialog = await sell.openPayment('$12.000');
		await dialog.getByRole('button', { name: 'Todo a fiado' }).click();
		await dialog.getByRole('button', { name: 'Cobrar', exact: true }).click();
		const refusal = page.getByRole('dialog', { name: 'Cobrar' }).locator('.alert.error');
		await refusal.waitFor();
		assert.equal(
			await refusal.textContent(),
			`Con este fiado «${CUSTOMER.name}» pasaría su cupo de $20.000: hoy debe $12.000 y quiere fiar $12.000.`
		);
		await page.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: 'Cancelar' }).click();
		assert.equal(await sell.cart().getByText(OIL.name).count(), 1, 'the refused cart stays as it was');
		[customer] = await ipc('customer_list', { query: { text: 'Marta', onlyDebtors: false, includeInactive: false } });
		assert.equal(customer.balance, 12000);
		assert.equal((await ipc('sale_list_current')).length, 3);
		await page.getByRole('button', { name: 'Vaciar carrito' }).click();
	});

	test('shows the receipt preview of a sale', async () => {
		await goTo(page, '/ventas');
		await page.getByText('Las ventas de tu turno actual.', { exact: false }).waitFor();
		await page.getByRole('row', { name: new RegExp(sales.cash.receiptNo) }).click();
		const dialog = page.getByRole('dialog', { name: 'Comprobante' });
		const documentBlock = dialog.getByLabel('Documento');
		await documentBlock.waitFor();
		const expected = await ipc('receipt_preview', { saleId: sales.cash.id, copy: true });
		assert.equal(
			await documentBlock.textContent(),
			expected.rows.map((row) => (row.text === '' ? ' ' : row.text) + '\n').join('')
		);
		assert.ok(expected.rows.some((row) => row.text.includes(sales.cash.receiptNo)));
		assert.equal(await dialog.getByRole('button', { name: 'Anular venta' }).count(), 0, 'a cashier cannot void');
		await dialog.getByRole('button', { name: 'Cerrar' }).first().click();
	});

	test('receives a payment on account', async () => {
		// The sales above left "could not print" notices.
		await waitForNoticesGone(page);
		await goTo(page, '/clientes');
		await waitForCompactText(page.getByText(/^Te deben/), 'Tedeben$12.000entotal.');
		await page.getByRole('row', { name: new RegExp(CUSTOMER.name) }).click();
		const dialog = page.getByRole('dialog', { name: CUSTOMER.name });
		await waitForCompactText(dialog.getByLabel('Saldo'), '$12.000');
		await dialog.getByRole('button', { name: 'Registrar abono' }).click();
		await typeKeyByKey(dialog.getByLabel('Monto del abono'), '5000');
		await dialog.locator('#payment-form').getByRole('button', { name: 'Registrar abono' }).click();
		await toast(page, 'Abono registrado.').waitFor();
		await waitForCompactText(dialog.getByLabel('Saldo'), '$7.000');
		await dialog.getByText('Abono (efectivo)').waitFor();
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		await waitForCompactText(page.getByText(/^Te deben/), 'Tedeben$7.000entotal.');

		const account = await ipc('customer_account', { id: customerId });
		assert.equal(account.balance, 7000);
		assert.deepEqual(
			{ kind: account.entries[0].kind, amount: account.entries[0].amount, method: account.entries[0].method },
			{ kind: 'payment', amount: -5000, method: 'cash' }
		);
	});

	test('moves cash in and out', async () => {
		await goTo(page, '/caja');
		for (const movement of [
			{ button: 'Ingreso', title: 'Ingreso de efectivo', amount: '10000', reason: 'Sencillo para cambio', notice: 'Se registró el ingreso.' },
			{ button: 'Egreso', title: 'Egreso de efectivo', amount: '3000', reason: 'Hielo', notice: 'Se registró el egreso.' }
		]) {
			await page.getByRole('button', { name: movement.button, exact: true }).click();
			const dialog = page.getByRole('dialog', { name: movement.title });
			await typeKeyByKey(dialog.getByLabel('Monto'), movement.amount);
			await typeKeyByKey(dialog.getByLabel('Motivo'), movement.reason);
			await dialog.getByRole('button', { name: 'Registrar' }).click();
			await toast(page, movement.notice).waitFor();
		}
		// 50.000 + 15.800 in cash sales + 5.000 on account + 10.000 − 3.000
		await waitForCompactText(page.getByLabel('Efectivo esperado en el cajón'), '$77.800');
		await page.getByText('Sencillo para cambio').waitFor();

		const status = await ipc('cash_status');
		assert.equal(status.summary.expectedCash, 77800);
		assert.deepEqual(
			status.movements.map(({ kind, amount, reason }) => ({ kind, amount, reason })),
			[
				{ kind: 'in', amount: 10000, reason: 'Sencillo para cambio' },
				{ kind: 'out', amount: 3000, reason: 'Hielo' }
			]
		);
	});

	test('an administrator voids a sale', async () => {
		await signOutAndIn(page, ADMIN);
		await goTo(page, '/ventas');
		await page.getByText('Las últimas 100 ventas de todos los turnos.', { exact: false }).waitFor();
		await page.getByRole('row', { name: new RegExp(sales.transfer.receiptNo) }).click();
		const dialog = page.getByRole('dialog', { name: 'Comprobante' });
		await dialog.getByLabel('Documento').waitFor();
		await dialog.getByRole('button', { name: 'Anular venta' }).click();
		await typeKeyByKey(dialog.getByLabel('Motivo de la anulación'), 'Cliente se arrepintió');
		await dialog.locator('form').getByRole('button', { name: 'Anular venta' }).click();
		await toast(page, 'Venta anulada.').waitFor();
		await dialog.getByLabel('Documento').getByText('Cliente se arrepintió', { exact: false }).waitFor();
		assert.equal(await dialog.getByRole('button', { name: 'Anular venta' }).count(), 0);
		await dialog.getByRole('button', { name: 'Cerrar' }).first().click();
		await page.getByRole('row', { name: new RegExp(sales.transfer.receiptNo) }).getByText('Anulada').waitFor();

		const sale = await ipc('sale_get', { id: sales.transfer.id });
		assert.equal(sale.voided?.reason, 'Cliente se arrepintió');
		await signOutAndIn(page, CASHIER);
	});

	test('closes the drawer with a count and shows the closing report', async () => {
		await goTo(page, '/caja');
		const { session } = await ipc('cash_status');
		await page.getByRole('button', { name: 'Cerrar caja' }).click();
		const dialog = page.getByRole('dialog', { name: 'Cerrar caja' });
		await typeKeyByKey(dialog.getByLabel('Efectivo contado'), '77000');
		await dialog.getByRole('button', { name: 'Cerrar caja' }).click();
		const closed = page.getByRole('dialog', { name: 'Caja cerrada' });
		await closed.getByText('Faltan', { exact: false }).waitFor();
		assert.equal(compact(await closed.locator('.verdict').textContent()), 'Faltan$800.');
		assert.equal(compact(await closed.locator('dd').nth(0).textContent()), '$77.800');
		assert.equal(compact(await closed.locator('dd').nth(1).textContent()), '$77.000');
		assert.equal(await ipc('cash_status'), null);

		await closed.getByRole('button', { name: 'Ver e imprimir cierre' }).click();
		const report = page.getByRole('dialog', { name: 'Informe de caja' });
		const documentBlock = report.getByLabel('Documento');
		await documentBlock.waitFor();
		assert.match(await documentBlock.textContent(), /CIERRE DE CAJA \(Z\)/);
		const preview = await ipc('cash_report_preview', { sessionId: session.id });
		assert.ok(preview.rows.some((row) => row.text.includes('CIERRE DE CAJA (Z)')));
	});
});
