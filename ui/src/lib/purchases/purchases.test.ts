import { describe, expect, it } from 'vitest';
import type { ProductDto, PurchaseDto, SupplierDto } from '$lib/api/types';
import { formatDateTime, formatMoney } from '$lib/format/format';
import { PurchaseDraft } from './purchase-draft.svelte';
import { purchaseHeadline, purchaseLineText, purchaseRecordedText, supplierContact } from './purchase-text';
import { supplierFieldsOf, supplierToSave } from './supplier-form';

function product(id: string, cost: number, unit: ProductDto['unit'] = 'und'): ProductDto {
	return {
		id,
		sku: null,
		name: `Producto ${id}`,
		barcodes: [],
		unit,
		categoryId: null,
		price: cost * 2,
		cost,
		taxCategoryId: 't0',
		trackStock: true,
		minStockMilli: 0,
		active: true
	};
}

describe('purchase draft', () => {
	it('the same product picked twice is one line of two units at its current cost', () => {
		const draft = new PurchaseDraft();
		draft.add(product('a', 3100));
		draft.add(product('b', 800, 'kg'));
		draft.add(product('a', 3100));
		expect(draft.lines.map(({ key, product, quantityMilli, unitCost }) => [key, product.id, quantityMilli, unitCost])).toEqual([
			[1, 'a', 2000, 3100],
			[2, 'b', 1000, 800]
		]);
	});

	it('sends the lines in the order shown, without supplier and with blank texts as null', () => {
		const draft = new PurchaseDraft();
		draft.add(product('a', 3100));
		draft.add(product('b', 800));
		draft.add(product('c', 500));
		draft.remove(2);
		draft.lines[0]!.quantityMilli = 0;
		expect(draft.request('', '  ', ' Llegó roto un paquete ')).toEqual({
			supplierId: null,
			reference: null,
			notes: 'Llegó roto un paquete',
			lines: [
				{ productId: 'a', quantityMilli: 0, unitCost: 3100 },
				{ productId: 'c', quantityMilli: 1000, unitCost: 500 }
			]
		});
		expect(draft.request('s1', ' F-1001 ', '').supplierId).toBe('s1');
	});
});

describe('purchase texts', () => {
	const at = Date.UTC(2025, 5, 12, 14, 30);
	const purchase = (supplierName: string | null, reference: string | null): PurchaseDto => ({
		id: 'p',
		supplierId: supplierName ? 's' : null,
		supplierName,
		reference,
		notes: null,
		userId: 1,
		createdAt: at,
		lines: [],
		total: 0
	});

	it.each([
		{ name: 'all three parts', supplier: 'Distribuidora Sol', reference: 'F-1001', text: `${formatDateTime(at)} · Distribuidora Sol · F-1001` },
		{ name: 'no supplier', supplier: null, reference: 'F-1001', text: `${formatDateTime(at)} · F-1001` },
		{ name: 'only the date', supplier: null, reference: null, text: formatDateTime(at) }
	])('the detail line with $name', ({ supplier, reference, text }) => {
		expect(purchaseHeadline(purchase(supplier, reference))).toBe(text);
	});

	it('a line reads its quantity, unit and cost', () => {
		const line = { lineNo: 1, productId: 'a', name: 'Arroz', unit: 'kg' as const, quantityMilli: 2500, unitCost: 3100, total: 7750 };
		expect(purchaseLineText(line)).toBe(`2,5 kg × ${formatMoney(3100)}`);
	});

	const supplier = (fields: Partial<SupplierDto>): SupplierDto => ({
		id: 's',
		name: 'Distribuidora Sol',
		phone: null,
		taxId: null,
		notes: null,
		active: true,
		...fields
	});

	it.each([
		{ name: 'phone and tax id', fields: { phone: '300 111', taxId: '900123' }, text: '300 111 · 900123' },
		{ name: 'only a tax id', fields: { taxId: '900123' }, text: '900123' },
		{ name: 'neither', fields: {}, text: 'Sin datos de contacto' },
		{ name: 'an inactive one', fields: { phone: '300 111', active: false }, text: '300 111 · Inactivo' }
	])('a supplier with $name reads "$text"', ({ fields, text }) => {
		expect(supplierContact(supplier(fields))).toBe(text);
	});

	it('a saved supplier keeps its id and state, the name as typed and blank details as null', () => {
		const existing = supplier({ id: 's9', active: false, phone: '1' });
		const fields = { ...supplierFieldsOf(existing), name: ' Sol ', phone: '  ', notes: ' Paga a 30 días ' };
		expect(supplierToSave(existing, fields)).toEqual({
			id: 's9',
			name: ' Sol ',
			phone: null,
			taxId: null,
			notes: 'Paga a 30 días',
			active: false
		});
		expect(supplierToSave(null, supplierFieldsOf(null))).toMatchObject({ id: '', active: true });
	});
});

describe('the notice of a recorded purchase', () => {
	it.each([
		{ lines: 1, text: 'Compra registrada: 1 producto sumado al inventario.' },
		{ lines: 2, text: 'Compra registrada: 2 productos sumados al inventario.' }
	])('$lines lines', ({ lines, text }) => {
		expect(purchaseRecordedText(lines)).toBe(text);
	});
});
