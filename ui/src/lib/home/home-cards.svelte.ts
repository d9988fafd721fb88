import type { CustomerListItemDto, CustomerQueryDto, Permission, ReportRange, ReportTotalsDto, SalesReportDto } from '$lib/api/types';
import { totalOwed } from '$lib/customers/account';
import { todayRange } from './today';

/** The parts of the shared stores the home page reads and refreshes. */
export interface HomeSources {
	auth: { can(permission: Permission): boolean };
	cash: { refresh(): Promise<void> };
	inventory: { refreshLowCount(): Promise<void> };
	reports: { sales(range: ReportRange): Promise<SalesReportDto> };
	customers: { load(query: CustomerQueryDto): Promise<void>; readonly customers: CustomerListItemDto[] };
}

const ALL_DEBTORS: CustomerQueryDto = { text: '', onlyDebtors: true, includeInactive: true };

const ignore = () => undefined;

/**
 * What the home page loads for itself: today's totals and what customers owe. The cash and stock
 * cards draw the shared stores, which this only refreshes. Every step is a background load, so a
 * failure shows nothing and the next step still runs.
 */
export class HomeCards {
	todayTotals = $state<ReportTotalsDto | null>(null);
	receivables = $state(0);

	constructor(
		private readonly sources: HomeSources,
		private readonly now: () => Date = () => new Date()
	) {}

	async load(): Promise<void> {
		const { auth, cash, inventory, reports, customers } = this.sources;
		if (auth.can('sell')) await cash.refresh().catch(ignore);
		if (auth.can('adjust_stock')) await inventory.refreshLowCount().catch(ignore);
		if (!auth.can('view_all_reports')) return;
		try {
			this.todayTotals = (await reports.sales(todayRange(this.now()))).totals;
		} catch {
			// The sales card stays hidden.
		}
		// After a failed load this sums the list the store already held.
		await customers.load(ALL_DEBTORS).catch(ignore);
		this.receivables = totalOwed(customers.customers);
	}
}
