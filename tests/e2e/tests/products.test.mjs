// The products page against the real program: the search's pause, the product form with its barcodes,
// the bulk price change, the categories, and the catalogue's CSV export and import. Each step checks the
// page and what the program itself then holds.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { checkLayout } from '../layout.mjs';
import { ADMIN, startSeededProgram } from '../program.mjs';
import {
	compact,
	focusAndSelection,
	goTo,
	navigation,
	signedInPage,
	toast,
	typeKeyByKey,
	waitForNoticesGone
} from '../screens.mjs';
import { asAdmin, commandCaller, saveProducts } from '../shop.mjs';

const RICE = { name: 'Arroz Diana 500 g', sku: 'ARR-1', price: 2500 };
// Each exported row is matched again on import by its internal code or, without one, its first barcode.
const OIL = { name: 'Aceite Girasol 1 l', price: 12000, barcodes: ['7701111000017'] };
const SUGAR = { name: 'Azúcar Manuelita 1 kg', sku: 'AZU-1', price: 4200, cost: 3100, barcodes: ['7702001', '7702002'] };

describe('products page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		await asAdmin(ipc, async () => {
			await saveProducts(ipc, [RICE, OIL]);
		});
		page = await signedInPage(browser, program, ADMIN);
		await goTo(page, '/productos');
		await row(RICE.name).waitFor();
	});

	// A notice left by the test before could be taken for one of this test's, or hold its "×" over a
	// button the test presses.
	beforeEach(() => waitForNoticesGone(page));

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	const row = (name) => page.getByRole('row', { name: new RegExp(name) });
	const subtitle = () => page.getByText(/ productos? (en tu catálogo|con este filtro)$/);

	/** The program's own record of the product whose name starts with `name`. */
	async function stored(name) {
		const found = await ipc('catalog_products', {
			query: { text: name, categoryId: null, includeInactive: true, limit: 50, offset: 0 }
		});
		return found.items.find((product) => product.name === name);
	}

	/** Types `text` and waits for that text's own search, which may answer before the typing's promise settles. */
	async function search(text) {
		const answered = page.waitForResponse(
			(response) =>
				response.url().endsWith('/__ipc/catalog_products') &&
				response.request().postDataJSON()?.query?.text === text
		);
		await typeKeyByKey(page.getByLabel('Buscar productos'), text);
		await answered;
	}

	test('typing quickly makes one search, 250 ms after the last key, from the first page', async () => {
		assert.equal(await subtitle().textContent(), '2 productos en tu catálogo');
		// Every moment is taken in the page, on its own clock: each keystroke and each search sent.
		await page.evaluate(() => {
			const sent = (window.__searches = []);
			const keys = (window.__keys = []);
			const field = document.querySelector('input[aria-label="Buscar productos"]');
			field.addEventListener('input', () => keys.push({ at: Date.now(), text: field.value }));
			const fetchOriginal = window.fetch;
			window.fetch = (address, init) => {
				if (String(address).endsWith('/__ipc/catalog_products')) sent.push({ at: Date.now(), query: JSON.parse(init.body).query });
				return fetchOriginal(address, init);
			};
		});
		await page.getByLabel('Buscar productos').pressSequentially('arroz', { delay: 40 });
		await page.getByText('1 producto con este filtro').waitFor();
		await page.waitForTimeout(300);
		const { searches, keys } = await page.evaluate(() => ({ searches: window.__searches, keys: window.__keys }));

		// A loaded machine can leave 250 ms or more between two keys, and such a pause may send a search of
		// its own; a search is only ever sent 250 ms after the key before it, once, with that key's text.
		const keyBefore = (search) => keys.findLast((key) => key.at <= search.at);
		assert.ok(searches.length >= 1, JSON.stringify({ searches, keys }));
		searches.forEach((search, index) => {
			const key = keyBefore(search);
			assert.deepEqual(search.query, { text: key.text, categoryId: null, includeInactive: false, offset: 0, limit: 50 });
			assert.ok(search.at - key.at >= 250, `searched ${search.at - key.at} ms after a key: ${JSON.stringify({ searches, keys })}`);
			if (index > 0) assert.notEqual(keyBefore(searches[index - 1]), key, JSON.stringify({ searches, keys }));
		});
		assert.equal(searches.at(-1).query.text, 'arroz');
		assert.equal(await row(OIL.name).count(), 0);
		await search('');
	});

	test('creates a product with two barcodes, the second one left in its field', async () => {
		await page.getByRole('button', { name: 'Nuevo producto' }).click();
		const form = page.getByRole('dialog', { name: 'Nuevo producto' });
		await form.getByRole('button', { name: 'Guardar' }).click();
		await form.getByText('El nombre es obligatorio.').waitFor();

		await typeKeyByKey(form.getByLabel('Nombre'), SUGAR.name);
		await typeKeyByKey(form.getByLabel('Código interno'), ` ${SUGAR.sku} `);
		await typeKeyByKey(form.getByLabel('Precio de venta'), String(SUGAR.price));
		await typeKeyByKey(form.getByLabel('Costo'), String(SUGAR.cost));
		const barcode = form.getByLabel('Códigos de barras', { exact: true });
		await typeKeyByKey(barcode, SUGAR.barcodes[0]);
		await barcode.press('Enter');
		await form.getByRole('button', { name: `Quitar el código ${SUGAR.barcodes[0]}` }).waitFor();
		assert.equal(await barcode.inputValue(), '');
		await typeKeyByKey(barcode, SUGAR.barcodes[1]);
		await form.getByRole('button', { name: 'Guardar' }).click();

		await toast(page, `Se creó «${SUGAR.name}».`).waitFor();
		await form.waitFor({ state: 'hidden' });
		await row(SUGAR.name).waitFor();
		const saved = await stored(SUGAR.name);
		assert.deepEqual(
			{ sku: saved.sku, barcodes: saved.barcodes, price: saved.price, cost: saved.cost, unit: saved.unit, trackStock: saved.trackStock },
			{ sku: SUGAR.sku, barcodes: SUGAR.barcodes, price: SUGAR.price, cost: SUGAR.cost, unit: 'und', trackStock: true }
		);
		assert.equal(await subtitle().textContent(), '3 productos en tu catálogo');
	});

	test('changes two prices at once', async () => {
		await page.getByRole('button', { name: 'Cambiar precios' }).click();
		const ricePrice = page.getByLabel(`Precio de ${RICE.name}`);
		assert.equal(await ricePrice.inputValue(), String(RICE.price));
		await typeKeyByKey(ricePrice, '12.500');
		assert.equal(await ricePrice.inputValue(), '12500');
		await typeKeyByKey(page.getByLabel(`Precio de ${OIL.name}`), '13000');
		await page.getByRole('button', { name: 'Guardar precios' }).click();

		await toast(page, 'Se actualizaron 2 precios.').waitFor();
		await page.getByRole('button', { name: 'Cambiar precios' }).waitFor();
		assert.deepEqual([(await stored(RICE.name)).price, (await stored(OIL.name)).price], [12500, 13000]);
		assert.equal((await stored(SUGAR.name)).price, SUGAR.price);
		// The list is read again after the toast shows, so the row may keep the old price for a moment.
		await row(RICE.name).filter({ hasText: /12\.500/ }).waitFor();
		assert.match(compact(await row(RICE.name).textContent()), /\$12\.500/);
	});

	test('creates, renames and deletes a category', async () => {
		await page.getByRole('button', { name: 'Categorías' }).click();
		const dialog = page.getByRole('dialog', { name: 'Categorías' });
		await dialog.getByText('Aún no hay categorías. Crea la primera para organizar tus productos.').waitFor();
		await typeKeyByKey(dialog.getByLabel('Nombre de la categoría nueva'), 'Granos');
		await dialog.getByRole('button', { name: 'Agregar' }).click();
		await toast(page, 'Se creó la categoría «Granos».').waitFor();
		const [granos] = await ipc('catalog_categories');
		assert.equal(granos.name, 'Granos');
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).first().click();

		// The product form offers the new category, and the list then shows it.
		await row(RICE.name).click();
		const form = page.getByRole('dialog', { name: 'Editar producto' });
		await form.getByLabel('Categoría').selectOption({ label: 'Granos' });
		await form.getByRole('button', { name: 'Guardar' }).click();
		await toast(page, `Se guardó «${RICE.name}».`).waitFor();
		await row(RICE.name).getByText('Granos', { exact: true }).waitFor();
		assert.equal((await stored(RICE.name)).categoryId, granos.id);

		await waitForNoticesGone(page);
		await page.getByRole('button', { name: 'Categorías' }).click();
		await dialog.getByRole('button', { name: 'Renombrar' }).click();
		await typeKeyByKey(dialog.getByLabel('Nuevo nombre'), 'Granos y cereales');
		await dialog.getByRole('button', { name: 'Guardar' }).click();
		await dialog.getByText('Granos y cereales', { exact: true }).waitFor();
		assert.deepEqual(await ipc('catalog_categories'), [{ id: granos.id, name: 'Granos y cereales' }]);
		await row(RICE.name).getByText('Granos y cereales', { exact: true }).waitFor();

		await dialog.getByRole('button', { name: 'Eliminar' }).click();
		await dialog.getByRole('button', { name: 'Cancelar' }).waitFor();
		await dialog.getByRole('button', { name: 'Eliminar' }).click();
		await toast(page, 'Se eliminó la categoría «Granos y cereales». Sus productos quedaron sin categoría.').waitFor();
		await dialog.getByText('Aún no hay categorías.', { exact: false }).waitFor();
		assert.deepEqual(await ipc('catalog_categories'), []);
		assert.equal((await stored(RICE.name)).categoryId, null);
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).first().click();
		await row(RICE.name).getByText('—', { exact: true }).waitFor();
	});

	test('exports the catalogue and imports it back with a new row and a refused one', async () => {
		const downloading = page.waitForEvent('download');
		await page.getByRole('button', { name: 'Exportar' }).click();
		const download = await downloading;
		assert.equal(download.suggestedFilename(), 'productos.csv');
		await toast(page, 'Se exportó el catálogo a productos.csv.').waitFor();
		const exported = await readFile(await download.path(), 'utf8');
		assert.equal(exported, await ipc('catalog_export_csv'), 'the file is the text the program gave, unchanged');
		assert.ok(exported.startsWith('\ufeffnombre;codigo_interno;codigos_barras;unidad;precio;'), exported.slice(0, 80));

		// The exported rows come back as updates; a new row is created and one without a price is refused.
		const lines = exported.trimEnd().split(/\r?\n/);
		const csv = [...lines, 'Sal Refisal 500 g;SAL-1;;und;1800;1200;;;no;0;si', 'Panela sin precio;;;und;0;0;;;no;0;si'].join('\n');
		const file = join(tmpdir(), `productos-${process.pid}.csv`);
		await writeFile(file, csv);

		await waitForNoticesGone(page);
		await page.getByRole('button', { name: 'Importar' }).click();
		const dialog = page.getByRole('dialog', { name: 'Importar productos' });
		const choosing = page.waitForEvent('filechooser');
		await dialog.getByRole('button', { name: 'Elegir archivo CSV' }).click();
		await (await choosing).setFiles(file);

		await toast(page, 'Importación lista: 1 nuevo y 3 actualizados.').waitFor();
		const result = dialog.getByRole('region', { name: 'Resultado de la importación' });
		assert.equal(compact(await result.getByText(/producto nuevo/).textContent()), '1productonuevo,3actualizados.');
		await result.getByText('No se pudo importar 1 fila:', { exact: true }).waitFor();
		const failed = await result.getByRole('listitem').allTextContents();
		assert.equal(failed.length, 1);
		assert.match(failed[0], new RegExp(`^Fila ${lines.length + 2} \\S`));

		assert.equal((await stored('Sal Refisal 500 g')).price, 1800);
		assert.equal(await stored('Panela sin precio'), undefined);
		await dialog.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		await row('Sal Refisal 500 g').waitFor();
	});

	test('a catalogue saved as Windows-1252 by a spreadsheet imports with its accents', async () => {
		const fixture = join(process.env.TARVEL_FIXTURES_DIR, 'catalog', 'catalogo-windows-1252.csv');
		await page.getByRole('button', { name: 'Importar' }).click();
		const dialog = page.getByRole('dialog', { name: 'Importar productos' });
		try {
			const choosing = page.waitForEvent('filechooser');
			await dialog.getByRole('button', { name: 'Elegir archivo CSV' }).click();
			await (await choosing).setFiles(fixture);
			await toast(page, 'Importación lista: 5 nuevos y 0 actualizados.').waitFor();
			for (const name of ['Piña golden', 'Café de Nariño', 'Limón Tahití', 'Jamón «Selección» 500 g', 'Bono regalo 10 €']) {
				assert.ok(await stored(name), `${name} is stored as written`);
			}
		} finally {
			await dialog.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		}
		await row('Piña golden').waitFor();
	});

	test('editing a product selects its whole name, so typing replaces it', async () => {
		await row(OIL.name).click();
		const form = page.getByRole('dialog', { name: 'Editar producto' });
		const name = form.getByLabel('Nombre');
		await name.waitFor();
		await page.waitForFunction(() => document.activeElement?.getAttribute('type') === 'text');
		assert.deepEqual(await focusAndSelection(name), { focused: true, selected: OIL.name });
		await page.keyboard.type('Aceite de girasol');
		assert.equal(await name.inputValue(), 'Aceite de girasol');
		await form.getByRole('button', { name: 'Cancelar' }).click();
		await form.waitFor({ state: 'hidden' });
	});

	test('a comma typed into the minimum stock of a product sold by the unit drops what follows it', async () => {
		await row(RICE.name).click();
		const form = page.getByRole('dialog', { name: 'Editar producto' });
		await form.getByRole('switch', { name: 'Controlar existencias' }).click();
		assert.equal(await typeKeyByKey(form.getByLabel('Avisar cuando queden'), '2,5'), '2');
		await form.getByRole('button', { name: 'Guardar' }).click();
		await toast(page, `Se guardó «${RICE.name}».`).waitFor();
		assert.equal((await stored(RICE.name)).minStockMilli, 2000);
	});

	test('typed prices stay through searches until saved; a refusal is cleared by "Cancelar"', async () => {
		await page.getByRole('button', { name: 'Cambiar precios' }).click();
		await typeKeyByKey(page.getByLabel(`Precio de ${RICE.name}`), '');
		await page.getByRole('button', { name: 'Guardar precios' }).click();
		const refusal = page.getByRole('alert').filter({ hasText: 'Todos los precios deben ser mayores que cero.' });
		await refusal.waitFor();
		await page.getByRole('button', { name: 'Cancelar' }).click();
		await refusal.waitFor({ state: 'detached' });

		await page.getByRole('button', { name: 'Cambiar precios' }).click();
		await typeKeyByKey(page.getByLabel(`Precio de ${RICE.name}`), '13900');
		await search('girasol');
		await row(RICE.name).waitFor({ state: 'detached' });
		await typeKeyByKey(page.getByLabel(`Precio de ${OIL.name}`), '14500');
		await search('');
		assert.equal(await page.getByLabel(`Precio de ${RICE.name}`).inputValue(), '13900');
		await page.getByRole('button', { name: 'Guardar precios' }).click();
		await toast(page, 'Se actualizaron 2 precios.').waitFor();
		assert.deepEqual([(await stored(RICE.name)).price, (await stored(OIL.name)).price], [13900, 14500]);

		await page.getByRole('button', { name: 'Cambiar precios' }).click();
		await typeKeyByKey(page.getByLabel(`Precio de ${OIL.name}`), '15000');
		await page.getByRole('button', { name: 'Guardar precios' }).click();
		await toast(page, 'Se actualizó 1 precio.').waitFor();
	});

	test('a page opened from a scrolled one starts at its top', async () => {
		await page.setViewportSize({ width: 800, height: 520 });
		try {
			await goTo(page, '/reportes');
			await page.getByRole('heading', { name: 'Cierres de caja' }).waitFor();
			const scrolled = await page.locator('.page-area').evaluate((area) => {
				area.scrollTop = area.scrollHeight;
				return area.scrollTop;
			});
			assert.ok(scrolled > 0, 'the reports page is taller than the window');
			await navigation(page).getByRole('link', { name: 'Productos' }).click();
			await page.getByLabel('Buscar productos').waitFor();
			assert.equal(await page.locator('.page-area').evaluate((area) => area.scrollTop), 0);
		} finally {
			await page.setViewportSize({ width: 1100, height: 720 });
		}
	});

	test('fits the window in both sizes and themes', async () => {
		await checkLayout(page, 'productos');
		await page.getByRole('button', { name: 'Nuevo producto' }).click();
		const form = page.getByRole('dialog', { name: 'Nuevo producto' });
		await form.getByLabel('Nombre').waitFor();
		await checkLayout(page, 'productos-formulario');
		await form.getByRole('button', { name: 'Cancelar' }).click();
	});
});
