import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CustomerListItemDto, Permission, SalesReportDto, UserDto } from '$lib/api/types';
import { greeting } from './greeting';
import { HomeCards, type HomeSources } from './home-cards.svelte';
import { salesCountText, shortcutsFor } from './shortcuts';
import { todayRange } from './today';

describe('greeting', () => {
	it.each([
		{ hour: 0, text: 'Buenos días' },
		{ hour: 11, text: 'Buenos días' },
		{ hour: 12, text: 'Buenas tardes' },
		{ hour: 18, text: 'Buenas tardes' },
		{ hour: 19, text: 'Buenas noches' },
		{ hour: 23, text: 'Buenas noches' }
	])('at $hour h greets "$text"', ({ hour, text }) => {
		expect(greeting(hour)).toBe(text);
	});

	it('reads the hour of the local clock: 11:59 is still morning, 12:00 is afternoon', () => {
		expect(greeting(new Date(2025, 5, 10, 11, 59).getHours())).toBe('Buenos días');
		expect(greeting(new Date(2025, 5, 10, 12, 0).getHours())).toBe('Buenas tardes');
		expect(greeting(new Date(2025, 5, 10, 19, 0).getHours())).toBe('Buenas noches');
	});
});

describe('todayRange', () => {
	afterEach(() => {
		vi.unstubAllEnvs();
	});

	const HOUR = 3_600_000;

	it.each([
		{ name: 'an ordinary day', zone: 'America/Bogota', at: '2025-03-09T20:00:00Z', from: '2025-03-09T05:00:00Z', hours: 24 },
		{ name: 'the day the clock springs forward', zone: 'America/New_York', at: '2025-03-09T20:00:00Z', from: '2025-03-09T05:00:00Z', hours: 23 },
		{ name: 'the day the clock falls back', zone: 'America/New_York', at: '2025-11-02T20:00:00Z', from: '2025-11-02T04:00:00Z', hours: 25 },
		{ name: 'a moment just after midnight', zone: 'America/New_York', at: '2025-11-02T04:00:00Z', from: '2025-11-02T04:00:00Z', hours: 25 }
	])('$name runs from local midnight to the next one', ({ zone, at, from, hours }) => {
		vi.stubEnv('TZ', zone);
		const range = todayRange(new Date(at));
		expect(new Date(range.fromMs).toISOString()).toBe(new Date(from).toISOString());
		expect(range.toMs - range.fromMs).toBe(hours * HOUR);
	});
});

function user(role: UserDto['role'], permissions: Permission[]): UserDto {
	return { id: 1, username: 'u', displayName: 'U', role, active: true, permissions, signsInThroughWeb: false };
}

const CASHIER_PERMISSIONS: Permission[] = ['sell', 'view_cash', 'open_close_cash', 'grant_credit', 'receive_credit_payments'];
const ADMIN_PERMISSIONS: Permission[] = [
	'sell',
	'view_cash',
	'grant_credit',
	'receive_credit_payments',
	'manage_catalog',
	'void_sale',
	'apply_large_discount',
	'manage_purchases',
	'adjust_stock',
	'view_all_reports',
	'manage_settings'
];

describe('shortcuts', () => {
	it.each([
		{ name: 'a cashier', who: user('cashier', CASHIER_PERMISSIONS), labels: ['Vender', 'Caja', 'Clientes'] },
		{ name: 'an administrator', who: user('admin', ADMIN_PERMISSIONS), labels: ['Productos', 'Compras', 'Reportes'] },
		{ name: 'a cashier without the drawer', who: user('cashier', ['sell', 'grant_credit']), labels: ['Vender', 'Clientes'] },
		{ name: 'nobody', who: null, labels: [] }
	])('$name gets $labels', ({ who, labels }) => {
		expect(shortcutsFor(who).map((shortcut) => shortcut.label)).toEqual(labels);
	});

	it.each([
		{ count: 0, text: '0 ventas' },
		{ count: 1, text: '1 venta' },
		{ count: 3, text: '3 ventas' }
	])('counts $count sales as "$text"', ({ count, text }) => {
		expect(salesCountText(count)).toBe(text);
	});
});

function report(total: number): SalesReportDto {
	const totals = { salesCount: 1, gross: total, discount: 0, tax: 0, total, cost: 0, profit: total, voidedCount: 0, voidedTotal: 0 };
	return { totals, byDay: [], byProduct: [], byCashier: [], byMethod: [] };
}

function debtor(balance: number): CustomerListItemDto {
	return { id: String(balance), name: 'C', document: null, phone: null, creditLimit: null, notes: null, active: true, balance };
}

/** Stand-ins for the shared stores that log every call in order. */
function sources(permissions: Permission[], fail: string[] = []) {
	const calls: string[] = [];
	const step = (name: string) => async () => {
		calls.push(name);
		if (fail.includes(name)) throw { code: 'internal', message: 'No.' };
	};
	const stores = {
		auth: { can: (permission: Permission) => permissions.includes(permission) },
		cash: { refresh: vi.fn(step('cash_status')) },
		inventory: { refreshLowCount: vi.fn(step('inventory_low_count')) },
		reports: {
			sales: vi.fn(async () => {
				await step('report_sales')();
				return report(42_000);
			})
		},
		customers: {
			customers: [debtor(5_000)],
			load: vi.fn(async () => {
				await step('customer_list')();
				stores.customers.customers = [debtor(50_000), debtor(20_000), debtor(-3_000)];
			})
		}
	} satisfies HomeSources;
	return { stores, calls };
}

describe('HomeCards.load', () => {
	const noon = () => new Date(2025, 5, 10, 12, 0);

	it('an administrator loads stock, today, then the debtors, one after another', async () => {
		const { stores, calls } = sources(ADMIN_PERMISSIONS.filter((permission) => permission !== 'sell'));
		const cards = new HomeCards(stores, noon);
		await cards.load();
		expect(calls).toEqual(['inventory_low_count', 'report_sales', 'customer_list']);
		expect(stores.reports.sales).toHaveBeenCalledWith(todayRange(noon()));
		expect(stores.customers.load).toHaveBeenCalledWith({ text: '', onlyDebtors: true, includeInactive: true });
		expect(cards.todayTotals?.total).toBe(42_000);
		expect(cards.receivables).toBe(70_000);
	});

	it('a cashier refreshes only the drawer', async () => {
		const { stores, calls } = sources(CASHIER_PERMISSIONS);
		const cards = new HomeCards(stores, noon);
		await cards.load();
		expect(calls).toEqual(['cash_status']);
		expect(cards.todayTotals).toBeNull();
	});

	it('failures are silent, later steps still run, and the receivables sum what the store held', async () => {
		const { stores, calls } = sources(ADMIN_PERMISSIONS, ['cash_status', 'report_sales', 'customer_list']);
		const cards = new HomeCards(stores, noon);
		await expect(cards.load()).resolves.toBeUndefined();
		expect(calls).toEqual(['cash_status', 'inventory_low_count', 'report_sales', 'customer_list']);
		expect(cards.todayTotals).toBeNull();
		expect(cards.receivables).toBe(5_000);
	});
});
