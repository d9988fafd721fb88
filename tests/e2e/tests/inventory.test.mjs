// The inventory page against the real program: the chips of the stock list, and the stock dialog's
// adjustments, each checked against what the program then holds.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout, WINDOW_SIZES } from '../layout.mjs';
import { ADMIN, startSeededProgram } from '../program.mjs';
import { assertOnTop, goTo, inDangerColour, signedInPage, toast, typeKeyByKey } from '../screens.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

// Stocked exactly at its minimum, never stocked, and well stocked.
const FLOUR = { name: 'Harina de trigo 1 kg', sku: 'HAR-1', price: 3800, trackStock: true, minStockMilli: 3000 };
const EGGS = { name: 'Huevos AA x 30', price: 16000, trackStock: true, minStockMilli: 1000 };
const COFFEE = { name: 'Café molido 250 g', price: 9000, trackStock: true, minStockMilli: 2000 };

describe('inventory page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;
	let coffee;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, async () => {
			const [flour, , saved] = await saveProducts(ipc, [FLOUR, EGGS, COFFEE]);
			coffee = saved;
			await ipc('inventory_adjust', { args: { productId: flour.id, mode: 'count', quantityMilli: 3000, reason: 'Inventario inicial' } });
			await ipc('inventory_adjust', { args: { productId: coffee.id, mode: 'count', quantityMilli: 10000, reason: 'Inventario inicial' } });
		});
		page = await signedInPage(browser, program, ADMIN);
		await goTo(page, '/inventario');
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const row = (name) => page.getByRole('row', { name: new RegExp(name) });

	async function level(productId) {
		const { items } = await ipc('inventory_levels', { query: { text: '', onlyLow: false, offset: 0 } });
		return items.find((item) => item.productId === productId);
	}

	async function openStock(name) {
		await row(name).click();
		const dialog = page.getByRole('dialog', { name });
		await dialog.getByText('Existencias ahora').waitFor();
		return dialog;
	}

	async function closeStock(dialog) {
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		await dialog.waitFor({ state: 'hidden' });
	}

	test('chips at the minimum and at zero, those to restock first', async () => {
		await page.getByText('2 productos por reponer.').waitFor();
		assert.equal(await ipc('inventory_low_count'), 2);
		assert.ok(await inDangerColour(page.getByText('2 productos por reponer.')));

		const rows = await page.getByRole('row').allTextContents();
		const names = rows.slice(1).map((text) => [FLOUR, EGGS, COFFEE].find((product) => text.includes(product.name)).name);
		assert.deepEqual(names.slice(2), [COFFEE.name], 'the well stocked product comes after those to restock');

		await row(FLOUR.name).getByText('Por reponer', { exact: true }).waitFor();
		await row(EGGS.name).getByText('Agotado', { exact: true }).waitFor();
		await row(COFFEE.name).getByText('Bien', { exact: true }).waitFor();
		assert.ok(await inDangerColour(row(EGGS.name).getByText('0 und')), 'the stock of a product that ran out is in the danger colour');
		assert.equal(await inDangerColour(row(FLOUR.name).getByText('3 und')), false);

		await page.getByLabel('Solo por reponer').check();
		await row(COFFEE.name).waitFor({ state: 'detached' });
		await page.getByLabel('Solo por reponer').uncheck();
		await row(COFFEE.name).waitFor();
	});

	test('"Sale" 2 sends a change of −2000 and shows the new stock and movement', async () => {
		const dialog = await openStock(COFFEE.name);
		await dialog.getByText('10 und', { exact: true }).waitFor();
		await dialog.getByText('Sale', { exact: true }).click();
		await typeKeyByKey(dialog.getByLabel('Cantidad que sale'), '2');
		await typeKeyByKey(dialog.getByLabel('Motivo'), 'Paquete roto');
		const sent = page.waitForRequest((request) => request.url().endsWith('/__ipc/inventory_adjust'));
		await dialog.getByRole('button', { name: 'Registrar ajuste' }).click();
		assert.deepEqual(JSON.parse((await sent).postData()), {
			args: { productId: coffee.id, mode: 'delta', quantityMilli: -2000, reason: 'Paquete roto' }
		});

		await toast(page, `Existencias de «${COFFEE.name}» actualizadas.`).waitFor();
		await dialog.getByText('8 und', { exact: true }).waitFor();
		assert.equal((await level(coffee.id)).stockMilli, 8000);
		const latest = dialog.getByRole('list', { name: 'Últimos movimientos' }).getByRole('listitem').first();
		await latest.getByText('−2', { exact: true }).waitFor();
		assert.match(await latest.textContent(), /^Ajuste.* · usuario \d+ · Paquete roto/);
		assert.ok(await inDangerColour(latest.getByText('−2', { exact: true })));
		const [movement] = await ipc('inventory_movements', { productId: coffee.id });
		assert.deepEqual([movement.kind, movement.quantityMilli, movement.reason], ['adjustment', -2000, 'Paquete roto']);
		// The type stays for the next adjustment, the quantity and reason are cleared.
		assert.equal(await dialog.getByLabel('Cantidad que sale').inputValue(), '');
		await closeStock(dialog);
	});

	test("a count equal to the stock shows the program's refusal in the dialog", async () => {
		const dialog = await openStock(COFFEE.name);
		await typeKeyByKey(dialog.getByLabel('Cantidad contada'), '8');
		await typeKeyByKey(dialog.getByLabel('Motivo'), 'Conteo semanal');
		await dialog.getByRole('button', { name: 'Registrar ajuste' }).click();
		await dialog.getByRole('alert').getByText('El ajuste no cambia las existencias.').waitFor();
		assert.equal(await dialog.getByLabel('Cantidad contada').inputValue(), '8', 'the typed count stays');
		assert.equal((await level(coffee.id)).stockMilli, 8000);
		await closeStock(dialog);
	});

	test('a comma typed key by key into a whole-unit quantity drops what follows it', async () => {
		const dialog = await openStock(COFFEE.name);
		await dialog.getByText('Sale', { exact: true }).click();
		assert.equal(await typeKeyByKey(dialog.getByLabel('Cantidad que sale'), '0,5'), '0');
		await typeKeyByKey(dialog.getByLabel('Motivo'), 'Muestra');
		assert.equal(await dialog.getByRole('button', { name: 'Registrar ajuste' }).isDisabled(), true, 'nothing to register');

		// In the smallest window the notice of the adjustment leaves the dialog's buttons free.
		await page.setViewportSize(WINDOW_SIZES[1]);
		try {
			await dialog.getByText('Entra', { exact: true }).click();
			assert.equal(await typeKeyByKey(dialog.getByLabel('Cantidad que entra'), '2,5'), '2');
			const register = dialog.getByRole('button', { name: 'Registrar ajuste' });
			await register.click();
			// The notice of the earlier adjustment may still be up with the same words; the new stock is this one's.
			await dialog.getByText('10 und', { exact: true }).waitFor();
			await toast(page, `Existencias de «${COFFEE.name}» actualizadas.`).waitFor();
			await assertOnTop(dialog.getByRole('button', { name: 'Cerrar', exact: true }).last(), 'the dialog\'s "Cerrar" button');
			await register.scrollIntoViewIfNeeded();
			await assertOnTop(register, 'the dialog\'s "Registrar ajuste" button');
			const [movement] = await ipc('inventory_movements', { productId: coffee.id });
			assert.equal(movement.quantityMilli, 2000);
		} finally {
			await closeStock(dialog);
			await page.setViewportSize(WINDOW_SIZES[0]);
		}
	});

	test('a history that cannot be read shows its error alone', async () => {
		const refusal = { code: 'internal', message: 'No se pudo leer el historial.' };
		await page.route('**/__ipc/inventory_movements', (route) =>
			route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: refusal }) })
		);
		try {
			const dialog = await openStock(COFFEE.name);
			await dialog.getByRole('alert').getByText(refusal.message).waitFor();
			assert.equal(await dialog.getByText('Sin movimientos todavía.').count(), 0);
			await closeStock(dialog);
		} finally {
			await page.unroute('**/__ipc/inventory_movements');
		}
	});

	test('fits the window in both sizes and themes', async () => {
		await checkLayout(page, 'inventario');
		await openStock(COFFEE.name);
		await checkLayout(page, 'inventario-existencias');
		await closeStock(page.getByRole('dialog', { name: COFFEE.name }));
	});
});
