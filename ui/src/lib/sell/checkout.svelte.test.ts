import { describe, expect, it, vi } from 'vitest';
import type { SalePort } from '$lib/api/adapters/sale';
import type { ProductDto, RequestLineDto, SaleDetailDto, SaleRequestDto, TerminalSettingsDto } from '$lib/api/types';
import { SaleStore } from '$lib/stores/sale.svelte';
import { Checkout } from './checkout.svelte';

const rice: ProductDto = {
	id: 'p1',
	sku: null,
	name: 'Arroz',
	barcodes: [],
	unit: 'und',
	categoryId: null,
	price: 25000,
	cost: 0,
	taxCategoryId: 't0',
	trackStock: false,
	minStockMilli: 0,
	active: true
};

const stored = { id: 's1', receiptNo: 'F001-1', total: 25000, change: 5000 } as SaleDetailDto;

function till(
	port: Partial<SalePort>,
	settings: TerminalSettingsDto | null = null,
	readyToCharge: (sale: SaleStore) => Promise<boolean> = async () => true
) {
	const sale = new SaleStore({
		quote: async (lines: RequestLineDto[]) => ({ lines: [], gross: 25000, discountTotal: 0, taxTotal: 0, total: 25000 * lines.length }),
		complete: async () => stored,
		listCurrent: async () => [],
		receiptPrint: async () => null,
		...port
	} as unknown as SalePort);
	const errors: string[] = [];
	const checkout = new Checkout({
		sale,
		settings: () => settings,
		showError: (message) => errors.push(message),
		readyToCharge: () => readyToCharge(sale)
	});
	return { sale, checkout, errors };
}

describe('Checkout', () => {
	it('keeps the completed sale when the reload after it fails, and will not charge again', async () => {
		const complete = vi.fn(async () => stored);
		const { sale, checkout, errors } = till({
			complete,
			listCurrent: () => Promise.reject({ code: 'internal', message: 'Ocurrió un error inesperado. Inténtalo de nuevo.' })
		});
		await sale.add(rice);
		checkout.reset();
		checkout.setCash(30000);

		expect(await checkout.submit()).toBe(true);
		expect(checkout.completed).toBe(stored);
		expect(checkout.error).toBe('');
		expect(errors).toEqual(['Ocurrió un error inesperado. Inténtalo de nuevo.']);

		expect(complete).toHaveBeenCalledTimes(1);
	});

	it.each([
		{ name: 'a product scanned just before joins the sale charged', ready: true, cash: 60000, charged: [2] },
		{ name: 'a product scanned just before raises what is due', ready: true, cash: 30000, charged: [] },
		{ name: 'a weighed product scanned just before asks its quantity first', ready: false, cash: 60000, charged: [] }
	])('the charge waits for the codes scanned before it: $name', async ({ ready, cash, charged }) => {
		const complete = vi.fn(async (_request: SaleRequestDto) => stored);
		const { sale, checkout } = till({ complete }, null, async (store) => {
			await store.add({ ...rice, id: 'p2' });
			return ready;
		});
		await sale.add(rice);
		checkout.reset();
		checkout.setCash(cash);

		expect(await checkout.submit()).toBe(charged.length > 0);
		expect(complete.mock.calls.map(([request]) => request.lines.length)).toEqual(charged);
		expect(checkout.busy).toBe(false);
	});

	it('a refused charge shows its text and keeps the cart and the amounts', async () => {
		const { sale, checkout } = till({ complete: () => Promise.reject({ code: 'validation', message: 'Abre la caja antes de vender.' }) });
		await sale.add(rice);
		checkout.reset();
		checkout.payAllBy('transfer');

		expect(await checkout.submit()).toBe(false);
		expect(checkout.error).toBe('Abre la caja antes de vender.');
		expect(checkout.completed).toBeNull();
		expect(checkout.amounts.transfer).toBe(25000);
		expect(sale.lines).toHaveLength(1);
		expect(checkout.busy).toBe(false);
	});

	it.each([
		{ name: 'printed on thermal paper', settings: { paper: 'thermal80', series: 'F001', autoPrint: true, printerName: null }, calls: 1 },
		{ name: 'not printed on pdf paper', settings: { paper: 'pdf', series: 'F001', autoPrint: true, printerName: null }, calls: 0 },
		{ name: 'not printed when switched off', settings: { paper: 'thermal58', series: 'F001', autoPrint: false, printerName: null }, calls: 0 },
		{ name: 'not printed without settings', settings: null, calls: 0 }
	] as const)('automatic printing: $name', async ({ settings, calls }) => {
		const receiptPrint = vi.fn(async () => null);
		const { checkout } = till({ receiptPrint }, settings);
		await checkout.autoPrint(stored);
		expect(receiptPrint).toHaveBeenCalledTimes(calls);
		if (calls) expect(receiptPrint).toHaveBeenCalledWith('s1', false);
	});

	it('a failed automatic print only tells, with the sale kept', async () => {
		const { checkout, errors } = till(
			{ receiptPrint: () => Promise.reject({ code: 'validation', message: 'No hay impresora predeterminada. Elige una en Ajustes → Comprobante.' }) },
			{ paper: 'thermal80', series: 'F001', autoPrint: true, printerName: null }
		);
		checkout.completed = stored;
		await checkout.autoPrint(stored);
		expect(errors).toEqual([
			'La venta se cobró, pero no se pudo imprimir: No hay impresora predeterminada. Elige una en Ajustes → Comprobante.'
		]);
		expect(checkout.completed).toBe(stored);
	});
});
