import type { Invoke } from '../bridge';
import type { ReportRange } from '../types';

export function reportsAdapter(invoke: Invoke) {
	return {
		sales: ({ fromMs, toMs }: ReportRange) => invoke('report_sales', { fromMs, toMs }),
		salesCsv: ({ fromMs, toMs }: ReportRange) => invoke('report_sales_csv', { fromMs, toMs }),
		productsCsv: ({ fromMs, toMs }: ReportRange) => invoke('report_products_csv', { fromMs, toMs }),
		cashSessions: () => invoke('report_cash_sessions', {})
	};
}

export type ReportsPort = ReturnType<typeof reportsAdapter>;
