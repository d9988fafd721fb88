import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProductDto, TaxCategoryDto } from '$lib/api/types';
import { BulkPrices, parsePriceInput, PRICES_MUST_BE_POSITIVE, pricesSavedText } from './bulk-prices.svelte';
import { importFailuresText, importNoticeText } from './import-text';
import { newProduct, productFormProblem, productToSave, withBarcode } from './product-form';
import { productCountText, ProductList } from './product-list.svelte';

function product(id: string, price: number): ProductDto {
	return { ...newProduct([]), id, name: `Producto ${id}`, price, taxCategoryId: 't0' };
}

describe('bulk price change', () => {
	it.each([
		{ typed: '12.500', price: 12500 },
		{ typed: '$ 8 000', price: 8000 },
		{ typed: '', price: 0 },
		{ typed: 'abc', price: 0 },
		{ typed: '1234567890', price: 1234567890 }
	])('"$typed" is a price of $price', ({ typed, price }) => {
		expect(parsePriceInput(typed)).toBe(price);
	});

	function bulkWith(save = vi.fn(async (saved: ProductDto) => saved)) {
		const bulk = new BulkPrices(save);
		bulk.start();
		return { bulk, save };
	}

	const rows = [product('a', 1000), product('b', 2000), product('c', 3000)];

	it('saves every changed price typed on any page, each with its new price, and ends', async () => {
		const { bulk, save } = bulkWith();
		const elsewhere = product('elsewhere', 10);
		bulk.type(rows[0]!, '1.500');
		bulk.type(rows[1]!, '2000');
		bulk.type(elsewhere, '99');
		// The rows on screen change with the page, the filter or the search; the typed prices stay.
		expect(bulk.priceOf(rows[0]!)).toBe(1500);
		await expect(bulk.save()).resolves.toBe(2);
		expect(save).toHaveBeenCalledTimes(2);
		expect(save).toHaveBeenCalledWith({ ...rows[0], price: 1500 });
		expect(save).toHaveBeenCalledWith({ ...elsewhere, price: 99 });
		expect(bulk.active).toBe(false);
		expect(bulk.typed).toEqual({});
	});

	it('with nothing changed it ends without a call', async () => {
		const { bulk, save } = bulkWith();
		bulk.type(rows[2]!, '3000');
		await expect(bulk.save()).resolves.toBe(0);
		expect(save).not.toHaveBeenCalled();
		expect(bulk.active).toBe(false);
	});

	it('refuses a cleared price before sending anything, keeps what was typed, and cancelling clears the error', async () => {
		const { bulk, save } = bulkWith();
		bulk.type(rows[0]!, '1800');
		bulk.type(rows[1]!, '');
		await expect(bulk.save()).resolves.toBeNull();
		expect(bulk.error).toBe(PRICES_MUST_BE_POSITIVE);
		expect(save).not.toHaveBeenCalled();
		expect(bulk.active).toBe(true);
		expect([bulk.priceOf(rows[0]!), bulk.priceOf(rows[1]!)]).toEqual([1800, 0]);
		bulk.cancel();
		expect(bulk.error).toBe('');
		expect(bulk.priceOf(rows[0]!)).toBe(1000);
	});

	it('a refused save shows its reason, keeps bulk mode and the typed prices, and a retry sends only the refused one', async () => {
		const refusal = { code: 'validation', message: 'El precio no es válido.' };
		let refuse = true;
		const save = vi.fn(async (saved: ProductDto) => {
			if (saved.id === 'b' && refuse) throw refusal;
			return saved;
		});
		const { bulk } = bulkWith(save);
		bulk.type(rows[0]!, '1100');
		bulk.type(rows[1]!, '2200');
		await expect(bulk.save()).resolves.toBeNull();
		expect(bulk.error).toBe(refusal.message);
		expect(save).toHaveBeenCalledTimes(2);
		expect(bulk.active).toBe(true);
		expect(bulk.saving).toBe(false);
		expect(bulk.priceOf(rows[1]!)).toBe(2200);

		refuse = false;
		save.mockClear();
		await expect(bulk.save()).resolves.toBe(1);
		expect(save).toHaveBeenCalledExactlyOnceWith({ ...rows[1], price: 2200 });
	});

	it.each([
		{ count: 1, text: 'Se actualizó 1 precio.' },
		{ count: 3, text: 'Se actualizaron 3 precios.' }
	])('the notice for $count', ({ count, text }) => {
		expect(pricesSavedText(count)).toBe(text);
	});
});

describe('product form', () => {
	const taxes: TaxCategoryDto[] = [
		{ id: 'iva19', name: 'IVA 19 %', rateBp: 1900 },
		{ id: 'none', name: 'Sin impuesto', rateBp: 0 }
	];

	it.each([
		{ name: 'the untaxed category', taxes, tax: 'none' },
		{ name: 'the first category without an untaxed one', taxes: taxes.slice(0, 1), tax: 'iva19' },
		{ name: 'an empty text without categories', taxes: [], tax: '' }
	])('a new product takes $name as its tax', ({ taxes: loaded, tax }) => {
		expect(newProduct(loaded)).toMatchObject({ id: '', unit: 'und', taxCategoryId: tax, trackStock: true, active: true });
	});

	it.each([
		{ name: 'a new code is appended trimmed', codes: ['1'], typed: ' 77 ', result: ['1', '77'] },
		{ name: 'a code already there is not repeated', codes: ['77'], typed: '77', result: ['77'] },
		{ name: 'a blank is ignored', codes: [], typed: '  ', result: [] }
	])('$name', ({ codes, typed, result }) => {
		expect(withBarcode(codes, typed)).toEqual(result);
	});

	it.each([
		{ name: 'a blank name', change: { name: '  ', price: 100 }, problem: 'El nombre es obligatorio.' },
		{ name: 'no price', change: { name: 'Pan', price: 0 }, problem: 'El precio debe ser mayor que cero.' },
		{ name: 'a name and a price', change: { name: 'Pan', price: 100 }, problem: null }
	])('$name: $problem', ({ change, problem }) => {
		expect(productFormProblem({ ...newProduct(taxes), ...change })).toBe(problem);
	});

	it('sends the trimmed internal code, or null when it is blank', () => {
		expect(productToSave(product('a', 1), ' PAN-1 ').sku).toBe('PAN-1');
		expect(productToSave({ ...product('a', 1), sku: 'OLD' }, '   ').sku).toBeNull();
	});
});

describe('products list', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it.each([
		{ total: 1, filtered: false, text: '1 producto en tu catálogo' },
		{ total: 0, filtered: true, text: '0 productos con este filtro' },
		{ total: 51, filtered: false, text: '51 productos en tu catálogo' }
	])('counts $total as "$text"', ({ total, filtered, text }) => {
		expect(productCountText(total, filtered)).toBe(text);
	});

	it('quick changes make one search 250 ms after the last, from the first page', async () => {
		const search = vi.fn(async () => undefined);
		const list = new ProductList({ search });
		list.offset = 100;
		for (const text of ['a', 'ar', 'arr']) {
			list.text = text;
			list.filtersChanged();
			vi.advanceTimersByTime(100);
		}
		expect(search).not.toHaveBeenCalled();
		vi.advanceTimersByTime(149);
		expect(search).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(search).toHaveBeenCalledTimes(1);
		expect(search).toHaveBeenCalledWith({ text: 'arr', categoryId: null, includeInactive: false, offset: 0 });
	});

	it('a pager step searches at once and a failure lands in the alert until a search succeeds', async () => {
		const search = vi.fn().mockRejectedValueOnce({ code: 'internal', message: 'Sin base de datos.' }).mockResolvedValue(undefined);
		const list = new ProductList({ search });
		list.moveTo(50);
		await vi.waitFor(() => expect(list.error).toBe('Sin base de datos.'));
		expect(search).toHaveBeenLastCalledWith(expect.objectContaining({ offset: 50 }));
		await list.reload();
		expect(list.error).toBe('');
	});
});

describe('import texts', () => {
	it.each([
		{ created: 1, updated: 1, failed: 1, notice: 'Importación lista: 1 nuevo y 1 actualizado.', failures: 'No se pudo importar 1 fila:' },
		{ created: 0, updated: 2, failed: 3, notice: 'Importación lista: 0 nuevos y 2 actualizados.', failures: 'No se pudieron importar 3 filas:' }
	])('$created new, $updated updated, $failed refused', ({ created, updated, failed, notice, failures }) => {
		expect(importNoticeText({ created, updated, errors: [] })).toBe(notice);
		expect(importFailuresText(failed)).toBe(failures);
	});
});
