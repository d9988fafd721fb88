import { errorText } from '$lib/api/error-text';
import type { ReportRange, SalesReportDto } from '$lib/api/types';
import { Debounce } from '$lib/timing/debounce';
import { localDateText, periodRange, type CustomDates, type Period } from './period';

const RELOAD_PAUSE_MS = 150;

type LoadReport = (range: ReportRange) => Promise<SalesReportDto>;

/** The period chosen on the reports page and the sales report of that period. */
export class ReportView {
	period = $state<Period>('today');
	custom = $state<CustomDates>({ from: '', to: '' });
	/** The period asked for; it stays as it was while a date of "Otro" is missing. */
	range = $state<ReportRange>({ fromMs: 0, toMs: 0 });
	report = $state<SalesReportDto | null>(null);
	loading = $state(false);
	/** The page's alert. */
	error = $state('');
	#pause = new Debounce(RELOAD_PAUSE_MS);
	#requests = 0;

	constructor(
		private readonly loadReport: LoadReport,
		private readonly now: () => Date = () => new Date()
	) {
		const today = localDateText(this.now());
		this.custom = { from: today, to: today };
		this.#rangeChanged();
	}

	choose(period: Period): void {
		this.period = period;
		this.#rangeChanged();
	}

	setCustom(change: Partial<CustomDates>): void {
		this.custom = { ...this.custom, ...change };
		this.#rangeChanged();
	}

	/** Stops a reload still waiting for its pause, when the page goes away. */
	dispose(): void {
		this.#pause.cancel();
	}

	#rangeChanged(): void {
		const range = periodRange(this.period, this.now(), this.custom);
		if (!range) return;
		this.range = range;
		this.#pause.run(() => void this.#load(range));
	}

	async #load(range: ReportRange): Promise<void> {
		// Only the newest request may show: an older period's answer that arrives late is dropped.
		const request = ++this.#requests;
		this.loading = true;
		try {
			const report = await this.loadReport(range);
			if (request !== this.#requests) return;
			this.report = report;
			this.error = '';
		} catch (rejection) {
			if (request !== this.#requests) return;
			this.report = null;
			this.error = errorText(rejection);
		} finally {
			if (request === this.#requests) this.loading = false;
		}
	}
}
