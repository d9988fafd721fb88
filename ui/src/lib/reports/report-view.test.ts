import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReportRange, SalesReportDto } from '$lib/api/types';
import { csvFileName } from './csv-export';
import { barWidths, dayLabel, soldText } from './report-text';
import { ReportView } from './report-view.svelte';

function reportOf(total: number): SalesReportDto {
	const totals = { salesCount: 1, gross: total, discount: 0, tax: 0, total, cost: 0, profit: total };
	return { totals: { ...totals, voidedCount: 0, voidedTotal: 0 }, byDay: [], byProduct: [], byCashier: [], byMethod: [] };
}

/** A report loader whose answers the test releases one by one. */
function heldLoader() {
	const calls: { range: ReportRange; answer: (report: SalesReportDto) => void; refuse: (error: unknown) => void }[] = [];
	const load = (range: ReportRange) =>
		new Promise<SalesReportDto>((answer, refuse) => calls.push({ range, answer, refuse }));
	return { calls, load };
}

describe('ReportView', () => {
	beforeEach(() => {
		vi.useFakeTimers();
		vi.stubEnv('TZ', 'America/Bogota');
	});
	afterEach(() => {
		vi.useRealTimers();
		vi.unstubAllEnvs();
	});

	const NOW = () => new Date(2025, 2, 12, 10);

	it('asks once the choice has rested for 150 ms', async () => {
		const loader = heldLoader();
		const view = new ReportView(loader.load, NOW);
		view.choose('yesterday');
		view.choose('week');
		await vi.advanceTimersByTimeAsync(149);
		expect(loader.calls).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(loader.calls.map((call) => call.range)).toEqual([view.range]);
		expect(view.range.toMs - view.range.fromMs).toBe(7 * 86_400_000);
	});

	it('shows only the newest period when an older answer comes late', async () => {
		const loader = heldLoader();
		const view = new ReportView(loader.load, NOW);
		await vi.advanceTimersByTimeAsync(150);
		view.choose('last_month');
		await vi.advanceTimersByTimeAsync(150);
		const [today, lastMonth] = loader.calls;
		lastMonth!.answer(reportOf(900));
		today!.answer(reportOf(100));
		await vi.runAllTimersAsync();
		expect(view.report?.totals.total).toBe(900);
		expect(view.loading).toBe(false);
	});

	it('a refused period drops the figures and shows why; the next answer clears the alert', async () => {
		const loader = heldLoader();
		const view = new ReportView(loader.load, NOW);
		await vi.advanceTimersByTimeAsync(150);
		loader.calls[0]!.answer(reportOf(100));
		await vi.runAllTimersAsync();

		view.choose('custom');
		view.setCustom({ from: '2024-01-01', to: '2025-01-02' });
		await vi.advanceTimersByTimeAsync(150);
		loader.calls.at(-1)!.refuse({ code: 'validation', message: 'El reporte admite hasta 366 días.' });
		await vi.runAllTimersAsync();
		expect([view.report, view.error]).toEqual([null, 'El reporte admite hasta 366 días.']);

		// An emptied date asks for nothing and keeps the period asked last.
		const asked = view.range;
		view.setCustom({ from: '' });
		await vi.runAllTimersAsync();
		expect(view.range).toEqual(asked);

		view.setCustom({ from: '2024-06-01' });
		await vi.advanceTimersByTimeAsync(150);
		loader.calls.at(-1)!.answer(reportOf(50));
		await vi.runAllTimersAsync();
		expect([view.report?.totals.total, view.error]).toEqual([50, '']);
	});
});

describe('report texts', () => {
	it('writes each word of a day with a capital first letter', () => {
		expect(dayLabel('2025-03-12')).toBe('Mié, 12 De Mar');
	});

	it('draws the best day whole and a tiny day still visible', () => {
		const day = (total: number) => ({ day: '2025-03-12', salesCount: 1, total, profit: 0 });
		expect(barWidths([day(500_000), day(250_000), day(1)])).toEqual([100, 50, 2]);
		expect(barWidths([day(0)])).toEqual([2]);
	});

	it('names the exported file after the local day the period starts', () => {
		vi.stubEnv('TZ', 'Asia/Tokyo');
		// Midnight of 1 March in Tokyo is still 28 February in UTC.
		const fromMs = new Date(2025, 2, 1).getTime();
		expect(csvFileName('sales', fromMs)).toBe('ventas-2025-03-01.csv');
		expect(csvFileName('products', fromMs)).toBe('productos-vendidos-2025-03-01.csv');
		vi.unstubAllEnvs();
	});
});

describe('counts in the report', () => {
	it.each([
		{ quantity: 1000, sold: '1 vendido' },
		{ quantity: 1500, sold: '1,5 vendidos' },
		{ quantity: 3000, sold: '3 vendidos' },
		{ quantity: 0, sold: '0 vendidos' }
	])('$quantity thousandths read "$sold"', ({ quantity, sold }) => {
		expect(soldText(quantity)).toBe(sold);
	});
});
