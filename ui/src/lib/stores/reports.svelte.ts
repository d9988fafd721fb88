import type { ReportsPort } from '$lib/api/adapters/reports';
import type { ReportRange } from '$lib/api/types';

/** Reports are read fresh each time; nothing is kept between visits. */
export class ReportsStore {
	constructor(readonly port: ReportsPort) {}

	sales(range: ReportRange) {
		return this.port.sales(range);
	}

	salesCsv(range: ReportRange) {
		return this.port.salesCsv(range);
	}

	productsCsv(range: ReportRange) {
		return this.port.productsCsv(range);
	}

	cashSessions() {
		return this.port.cashSessions();
	}
}
