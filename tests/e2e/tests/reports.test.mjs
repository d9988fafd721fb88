// The reports page against the real program: a drawer session of a cashier with sales in cash, by
// transfer and on credit, one sale voided and the session closed; then the administrator's figures for
// today and for periods without sales or too long, the two exports, and the closed session's report.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { installFakeWindowShell } from '../fake-window-shell.mjs';
import {
	compact,
	goTo,
	inDangerColour,
	navigation,
	secondClickOfDoubleClick,
	signedInPage,
	toast,
	typeDate
} from '../screens.mjs';
import {
	cash,
	commandCaller,
	completeSale,
	onCredit,
	saveCustomer,
	saveProducts,
	signedInAs
} from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', price: 2500, cost: 1500 };
const OIL = { name: 'Aceite Girasol 1 l', price: 12000, cost: 9000 };
const SUGAR = { name: 'Azúcar 1 kg', price: 4000, trackStock: true, minStockMilli: 5000 };
const CUSTOMER = { name: 'Marta Gómez', document: '1020304', creditLimit: 20000 };
const card = (amount) => ({ method: 'card', amount, reference: null });
const transfer = (amount) => ({ method: 'transfer', amount, reference: null });

describe('reports page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);

		let products;
		let customer;
		await signedInAs(ipc, ADMIN, async () => {
			products = await saveProducts(ipc, [RICE, OIL, SUGAR]);
			customer = await saveCustomer(ipc, CUSTOMER);
		});
		const [rice, oil] = products;
		let voided;
		await signedInAs(ipc, CASHIER, async () => {
			await ipc('cash_open', { openingFloat: 10000 });
			await completeSale(ipc, [{ product: rice, quantityMilli: 2000 }], [cash(5000)]);
			await completeSale(ipc, [{ product: oil }], [transfer(12000)]);
			await completeSale(ipc, [{ product: rice }], [onCredit(2500)], customer.id);
			voided = await completeSale(ipc, [{ product: rice }], [card(2500)]);
			await ipc('cash_close', { counted: 15000, notes: null });
		});
		await signedInAs(ipc, ADMIN, () => ipc('sale_void', { saleId: voided.id, reason: 'Cobro repetido' }));

		page = await signedInPage(browser, program, ADMIN);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const figure = (label) => page.locator('.card').filter({ has: page.getByText(label, { exact: true }) });
	const section = (title) =>
		page.locator('section').filter({ has: page.getByRole('heading', { name: title, exact: true }) });
	const rowsOf = async (title) =>
		(await section(title).locator('.row').allTextContents()).map((text) => compact(text));
	const period = (label) => page.getByRole('radiogroup', { name: 'Periodo' }).getByText(label, { exact: true });

	test("today's figures, lists and receivables", async () => {
		await goTo(page, '/reportes');
		await figure('Vendido').waitFor();
		assert.equal(compact(await figure('Vendido').textContent()), 'Vendido$19.5003ventas');
		assert.equal(compact(await figure('Utilidad').textContent()), 'Utilidad$6.000Costo$13.500');
		assert.equal(compact(await figure('Descuentos').textContent()), 'Descuentos$0Impuestosincluidos$0');
		assert.equal(compact(await figure('Anuladas').textContent()), 'Anuladas1$2.500');
		assert.ok(await inDangerColour(figure('Anuladas').locator('.value')), 'the voided count in the danger colour');

		const bars = section('Ventas por día').locator('.bar');
		assert.equal(await bars.count(), 1);
		assert.equal(await bars.first().evaluate((bar) => bar.style.width), '100%');
		assert.match(compact(await section('Ventas por día').textContent()), /\$19\.500\$6\.000$/);

		assert.deepEqual(await rowsOf('Más vendidos'), [
			`${compact(OIL.name)}1vendido·utilidad$3.000$12.000`,
			`${compact(RICE.name)}3vendidos·utilidad$3.000$7.500`
		]);
		assert.deepEqual(await rowsOf('Por medio de pago'), ['Transferencia$12.000', 'Efectivo$5.000', 'Fiado$2.500']);
		assert.deepEqual(await rowsOf('Por cajero'), [`${compact(CASHIER.displayName)}3ventas$19.500`]);

		assert.deepEqual(await rowsOf('Cartera (fiado)'), [
			'Tedeben1clientecondeuda$2.500',
			`${compact(CUSTOMER.name)}$2.500`,
			'VertodoslosclientesClientes'
		]);
		assert.ok(await inDangerColour(section('Cartera (fiado)').locator('strong')), 'the sum owed in the danger colour');
	});

	test('the restocking count', async () => {
		await section('Inventario').getByText('1 por reponer').waitFor();
		assert.deepEqual(await rowsOf('Inventario'), ['1porreponerProductosenelmínimooagotados.Verinventario']);
	});

	test('a period without sales, and one too long for the back end', async () => {
		await period('Ayer').click();
		await figure('Vendido').getByText('0 ventas').waitFor();
		assert.equal(compact(await figure('Vendido').textContent()), 'Vendido$00ventas');
		assert.equal(await section('Ventas por día').count(), 0);
		for (const title of ['Más vendidos', 'Por medio de pago', 'Por cajero']) {
			assert.deepEqual(await rowsOf(title), ['Sinventasenesteperiodo'], title);
		}

		await period('Otro').click();
		await typeDate(page.getByLabel('Desde'), '01/01/2024');
		await typeDate(page.getByLabel('Hasta'), '01/02/2025');
		await page.getByRole('alert').getByText('El reporte admite hasta 366 días.').waitFor();
		await figure('Vendido').waitFor({ state: 'detached' });

		// 366 days apart is a period of 367 days, the longest the back end takes.
		await typeDate(page.getByLabel('Hasta'), '01/01/2025');
		await figure('Vendido').waitFor();
		assert.equal(await page.getByRole('alert').count(), 0);
	});

	test('each export begins with exactly one byte-order mark', async () => {
		await period('Hoy').click();
		await figure('Vendido').getByText('3 ventas').waitFor();
		for (const { button, prefix, header } of [
			{ button: 'Ventas (CSV)', prefix: 'ventas-', header: 'Comprobante,Fecha,Cajero' },
			{ button: 'Productos (CSV)', prefix: 'productos-vendidos-', header: 'Producto,Cantidad' }
		]) {
			const download = page.waitForEvent('download');
			await page.getByRole('button', { name: button }).click();
			const file = await download;
			const name = file.suggestedFilename();
			assert.match(name, new RegExp(`^${prefix}\\d{4}-\\d{2}-\\d{2}\\.csv$`));
			await toast(page, `Se exportó ${name}.`).waitFor();
			const bytes = await readFile(await file.path());
			assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], `${name} starts with the mark`);
			const text = bytes.subarray(3).toString('utf8');
			assert.ok(text.replaceAll('"', '').startsWith(header), `${name} has no second mark: ${text.slice(0, 40)}`);
		}
	});

	// A double click makes one file whether the clicks come while the export is under way (a fast mouse)
	// or the first export has already ended before the second click (a person's pace on a quick export).
	const salesExportEnabled = () =>
		page.waitForFunction(() =>
			[...document.querySelectorAll('button')].some((b) => b.textContent?.includes('Ventas (CSV)') && !b.disabled)
		);
	const doubleClicks = [
		['at once', (button) => button.dblclick()],
		[
			'after the first export ended',
			async (button) => {
				const first = page.waitForEvent('download');
				await button.click();
				await first;
				await salesExportEnabled();
				await secondClickOfDoubleClick(button);
			}
		]
	];
	for (const [when, doubleClick] of doubleClicks) {
		test(`a double click on an export makes one file, its second click ${when}`, async () => {
			let exports = 0;
			const count = (request) => {
				if (request.url().endsWith('/__ipc/report_sales_csv')) exports += 1;
			};
			let downloads = 0;
			const countDownload = () => (downloads += 1);
			page.on('request', count);
			page.on('download', countDownload);
			try {
				// The earlier test's toast may still be up, so the download itself marks the end of the export.
				const download = page.waitForEvent('download');
				await doubleClick(page.getByRole('button', { name: 'Ventas (CSV)' }));
				await download;
				// Once the button is enabled again, a second export would already have been sent.
				await salesExportEnabled();
				assert.equal(exports, 1);
				assert.equal(downloads, 1);
			} finally {
				page.off('request', count);
				page.off('download', countDownload);
			}
		});
	}

	test('in the window, a cancelled save dialog writes nothing and says nothing', async () => {
		const windowPage = await browser.newPage();
		try {
			const shell = await installFakeWindowShell(windowPage);
			// The program keeps the administrator signed in from the page above.
			await windowPage.goto(program.url);
			await navigation(windowPage).waitFor();
			await goTo(windowPage, '/reportes');
			const exported = windowPage.locator('.toast').filter({ hasText: 'Se exportó' });
			const exportOf = async (button) => {
				const saveDialogs = (await shell.calls()).filter((call) => call.cmd === '__dialog_save').length;
				await windowPage.getByRole('button', { name: button }).click();
				await windowPage.waitForFunction(
					([asked, name]) =>
						window.__fakeWindowShell.calls.filter((call) => call.cmd === '__dialog_save').length > asked &&
						[...document.querySelectorAll('button')].some((b) => b.textContent?.includes(name) && !b.disabled),
					[saveDialogs, button]
				);
			};

			await shell.answerSaveDialogWith(null);
			for (const button of ['Ventas (CSV)', 'Productos (CSV)']) {
				await exportOf(button);
				assert.equal(await exported.count(), 0, `${button}: a cancelled export said it was exported`);
			}
			assert.deepEqual(
				(await shell.calls()).map((call) => call.cmd),
				['__dialog_save', '__dialog_save'],
				'nothing was saved'
			);

			// The same export saved where the dialog says.
			await shell.answerSaveDialogWith('/home/caja/ventas.csv');
			await exportOf('Ventas (CSV)');
			const saved = (await shell.calls()).at(-1);
			assert.equal(saved.cmd, '__save_file');
			assert.equal(saved.args.path, '/home/caja/ventas.csv');
			assert.ok(saved.args.text.replaceAll('"', '').startsWith('\ufeffComprobante'), saved.args.text.slice(0, 40));
			await exported.filter({ hasText: /Se exportó ventas-\d{4}-\d{2}-\d{2}\.csv\./ }).waitFor();
		} finally {
			await windowPage.close();
		}
	});

	test("'Ver' opens the closed session's report", async () => {
		const [closed] = await ipc('report_cash_sessions');
		const sessions = section('Cierres de caja');
		const row = sessions.locator('.row').first();
		// The sale voided after the close still counts in the closed drawer, as it did when it was counted.
		assert.equal(
			compact(await row.locator('p').textContent()),
			compact(`${CASHIER.displayName} · 4 ventas · ${closed.differenceText}`)
		);
		await row.getByRole('button', { name: 'Ver' }).click();
		const dialog = page.getByRole('dialog', { name: 'Informe de caja' });
		await dialog.getByLabel('Documento').getByText('CIERRE DE CAJA (Z)').waitFor();
	});
});
