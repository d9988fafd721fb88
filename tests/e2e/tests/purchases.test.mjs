// The purchases page against the real program: purchases with and without a supplier entered through
// the product picker, their detail, and the suppliers with their activation. Each step checks the page
// and what the program then holds.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout } from '../layout.mjs';
import { ADMIN, startSeededProgram } from '../program.mjs';
import { compact, focusAndSelection, goTo, signedInPage, toast, typeKeyByKey } from '../screens.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', price: 2500, cost: 2000, trackStock: true };
const POTATO = { name: 'Papa pastusa', unit: 'kg', price: 3000, cost: 1200, trackStock: true };
const SUPPLIER = { name: 'Distribuidora Sol', taxId: '900123456' };

describe('purchases page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;
	let rice;
	let potato;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, async () => {
			[rice, potato] = await saveProducts(ipc, [RICE, POTATO]);
		});
		page = await signedInPage(browser, program, ADMIN);
		await goTo(page, '/compras');
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const row = (text) => page.getByRole('row', { name: new RegExp(text) });
	const stockOf = async (productId) =>
		(await ipc('inventory_levels', { query: { text: '', onlyLow: false, offset: 0 } })).items.find(
			(item) => item.productId === productId
		).stockMilli;

	async function openNewPurchase() {
		await page.getByRole('button', { name: 'Nueva compra' }).click();
		const dialog = page.getByRole('dialog', { name: 'Nueva compra' });
		await dialog.getByText('Aún no agregaste productos.').waitFor();
		return dialog;
	}

	async function pick(dialog, text, name) {
		await typeKeyByKey(dialog.getByLabel('Agregar producto'), text);
		await dialog.getByRole('list', { name: 'Productos encontrados' }).getByRole('button', { name }).click();
		assert.equal(await dialog.getByLabel('Agregar producto').inputValue(), '');
	}

	const line = (dialog, name) => dialog.getByRole('list', { name: 'Productos de la compra' }).getByRole('listitem').filter({ hasText: name });

	test('the same product picked twice is one line of 2; without a supplier the list shows "—"', async () => {
		await page.getByText('Aún no registras compras. Cuando llegue mercancía, regístrala aquí.').waitFor();
		const dialog = await openNewPurchase();
		await pick(dialog, 'arroz', RICE.name);
		await pick(dialog, 'diana', RICE.name);
		assert.equal(await dialog.getByRole('list', { name: 'Productos de la compra' }).getByRole('listitem').count(), 1);
		assert.equal(await line(dialog, RICE.name).getByLabel('Cantidad').inputValue(), '2');
		assert.equal(await line(dialog, RICE.name).getByLabel('Costo por unidad').inputValue(), '2.000');
		await typeKeyByKey(dialog.getByLabel('Factura o referencia'), ' F-1001 ');
		await dialog.getByRole('button', { name: 'Registrar compra' }).click();

		await toast(page, 'Compra registrada: 1 producto sumado al inventario.').waitFor();
		await dialog.waitFor({ state: 'hidden' });
		const [listed] = await ipc('purchase_list');
		assert.deepEqual(
			{ supplierName: listed.supplierName, reference: listed.reference, lineCount: listed.lineCount, total: listed.total },
			{ supplierName: null, reference: 'F-1001', lineCount: 1, total: 4000 }
		);
		assert.equal(await stockOf(rice.id), 2000);
		const cells = (await row('F-1001').getByRole('cell').allTextContents()).map(compact);
		assert.deepEqual(cells.slice(1), ['—', 'F-1001', '1', '$4.000']);
	});

	test('a new supplier, deactivated and activated again', async () => {
		await page.getByRole('button', { name: 'Proveedores' }).click();
		const dialog = page.getByRole('dialog', { name: 'Proveedores' });
		await dialog.getByText('Aún no tienes proveedores. Puedes registrar compras sin proveedor.').waitFor();
		await dialog.getByRole('button', { name: 'Nuevo proveedor' }).click();
		assert.equal((await focusAndSelection(dialog.getByLabel('Nombre'))).focused, true, 'the form opens on its first field');
		await typeKeyByKey(dialog.getByLabel('Nombre'), SUPPLIER.name);
		await typeKeyByKey(dialog.getByLabel('NIT o documento'), ` ${SUPPLIER.taxId} `);
		await dialog.getByRole('button', { name: 'Guardar' }).click();
		await toast(page, `Proveedor «${SUPPLIER.name}» guardado.`).waitFor();

		const listed = dialog.getByRole('listitem').filter({ hasText: SUPPLIER.name });
		await listed.getByText(SUPPLIER.taxId, { exact: true }).waitFor();
		let [stored] = await ipc('supplier_list', { includeInactive: true });
		assert.deepEqual(
			{ name: stored.name, taxId: stored.taxId, phone: stored.phone, active: stored.active },
			{ name: SUPPLIER.name, taxId: SUPPLIER.taxId, phone: null, active: true }
		);

		await listed.getByRole('button', { name: 'Desactivar' }).click();
		await listed.getByText(`${SUPPLIER.taxId} · Inactivo`, { exact: true }).waitFor();
		[stored] = await ipc('supplier_list', { includeInactive: true });
		assert.equal(stored.active, false);
		assert.deepEqual(await ipc('supplier_list', { includeInactive: false }), []);

		await listed.getByRole('button', { name: 'Activar' }).click();
		await listed.getByText(SUPPLIER.taxId, { exact: true }).waitFor();
		assert.equal((await ipc('supplier_list', { includeInactive: false })).length, 1);
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
	});

	test("a purchase from the supplier by weight, and each purchase's detail line", async () => {
		const dialog = await openNewPurchase();
		await dialog.getByLabel('Proveedor').selectOption({ label: SUPPLIER.name });
		await pick(dialog, 'papa', POTATO.name);
		await typeKeyByKey(line(dialog, POTATO.name).getByLabel('Cantidad'), '2,5');
		await typeKeyByKey(line(dialog, POTATO.name).getByLabel('Costo por unidad'), '1500');
		await pick(dialog, 'arroz', RICE.name);
		await typeKeyByKey(dialog.getByLabel('Factura o referencia'), 'F-2002');
		await dialog.getByRole('button', { name: 'Registrar compra' }).click();
		await toast(page, 'Compra registrada: 2 productos sumados al inventario.').waitFor();

		assert.equal(await stockOf(potato.id), 2500);
		const [newest] = await ipc('purchase_list');
		const stored = await ipc('purchase_get', { id: newest.id });
		assert.equal(stored.supplierName, SUPPLIER.name);
		assert.deepEqual(
			stored.lines.map((purchased) => [purchased.name, purchased.quantityMilli, purchased.unitCost, purchased.total]),
			[
				[POTATO.name, 2500, 1500, 3750],
				[RICE.name, 1000, 2000, 2000]
			]
		);

		await row('F-2002').click();
		const detail = page.getByRole('dialog', { name: 'Compra' });
		await detail.getByText(/ · Distribuidora Sol · F-2002$/).waitFor();
		const lines = detail.getByRole('list', { name: 'Productos de la compra' }).getByRole('listitem');
		assert.deepEqual((await lines.allTextContents()).map(compact), [
			`${compact(POTATO.name)}2,5kg×$1.500$3.750`,
			`${compact(RICE.name)}1und×$2.000$2.000`
		]);
		assert.equal(compact(await detail.getByText('Total').locator('..').textContent()), 'Total$5.750');
		await detail.getByRole('button', { name: 'Cerrar', exact: true }).last().click();

		// Without a supplier, the detail line holds the date and the reference only.
		await row('F-1001').click();
		await detail.getByText(/^[^·]+ · F-1001$/).waitFor();
		await detail.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		await detail.waitFor({ state: 'hidden' });
	});

	test('a comma typed into the quantity of a product sold by the unit drops what follows it', async () => {
		const dialog = await openNewPurchase();
		await pick(dialog, 'arroz', RICE.name);
		const quantity = line(dialog, RICE.name).getByLabel('Cantidad');
		assert.equal(await typeKeyByKey(quantity, '2,5'), '2');
		await typeKeyByKey(line(dialog, RICE.name).getByLabel('Costo por unidad'), '6000');
		const before = await stockOf(rice.id);
		await dialog.getByRole('button', { name: 'Registrar compra' }).click();
		await toast(page, 'Compra registrada: 1 producto sumado al inventario.').waitFor();
		await dialog.waitFor({ state: 'hidden' });
		const [newest] = await ipc('purchase_list');
		assert.equal(newest.total, 12000, 'two units of $6.000, not 25');
		assert.equal((await stockOf(rice.id)) - before, 2000);
	});

	test('a key the quantity drops in the middle leaves the caret where it stood', async () => {
		const dialog = await openNewPurchase();
		await pick(dialog, 'papa', POTATO.name);
		const quantity = line(dialog, POTATO.name).getByLabel('Cantidad');
		assert.equal(await typeKeyByKey(quantity, '1,25'), '1,25');
		for (let press = 0; press < 3; press++) await page.keyboard.press('ArrowLeft');
		await page.keyboard.type('x2');
		assert.equal(await quantity.inputValue(), '12,25');
		await page.keyboard.press('ArrowRight');
		await page.keyboard.type('75');
		assert.equal(await quantity.inputValue(), '12,752', 'a fourth decimal is dropped, the next key still lands');
		await dialog.getByRole('button', { name: 'Cancelar' }).click();
		await dialog.waitFor({ state: 'hidden' });
	});

	test('fits the window in both sizes and themes', async () => {
		await checkLayout(page, 'compras');
		const dialog = await openNewPurchase();
		await pick(dialog, 'papa', POTATO.name);
		await checkLayout(page, 'compras-nueva');
		await dialog.getByRole('button', { name: 'Cancelar' }).click();
	});
});
