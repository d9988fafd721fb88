import type { ReportRange } from '$lib/api/types';
import type { SegmentedOption } from '$lib/components/types';

export type Period = 'today' | 'yesterday' | 'week' | 'month' | 'last_month' | 'custom';

export const periodOptions: SegmentedOption[] = [
	{ value: 'today', label: 'Hoy' },
	{ value: 'yesterday', label: 'Ayer' },
	{ value: 'week', label: '7 días' },
	{ value: 'month', label: 'Este mes' },
	{ value: 'last_month', label: 'Mes pasado' },
	{ value: 'custom', label: 'Otro' }
];

/** The chosen dates of "Otro", as the date inputs write them: "2025-03-09". */
export interface CustomDates {
	from: string;
	to: string;
}

/**
 * Local midnight of a calendar date, `days` later. Built from calendar parts, so a day on which the
 * clock moves for daylight saving still runs from one local midnight to the next.
 */
function midnight(year: number, monthIndex: number, day: number, days = 0): number {
	const date = new Date(2000, 0, 1);
	// setFullYear keeps years below 100 as they are, which the Date constructor would not.
	date.setFullYear(year, monthIndex, day + days);
	date.setHours(0, 0, 0, 0);
	return date.getTime();
}

function parseDate(text: string): { year: number; monthIndex: number; day: number } | null {
	const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
	if (!match) return null;
	return { year: Number(match[1]), monthIndex: Number(match[2]) - 1, day: Number(match[3]) };
}

/** The local calendar date of a moment, written like the date inputs. */
export function localDateText(at: Date | number): string {
	const date = new Date(at);
	const pad = (value: number, width = 2) => String(value).padStart(width, '0');
	return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/**
 * The period [fromMs, toMs) of a choice, with "today" read from `now`. Null when a date of "Otro" is
 * missing: there is no period to ask for then.
 */
export function periodRange(period: Period, now: Date, custom: CustomDates): ReportRange | null {
	const year = now.getFullYear();
	const month = now.getMonth();
	const today = now.getDate();
	switch (period) {
		case 'today':
			return { fromMs: midnight(year, month, today), toMs: midnight(year, month, today, 1) };
		case 'yesterday':
			return { fromMs: midnight(year, month, today, -1), toMs: midnight(year, month, today) };
		case 'week':
			return { fromMs: midnight(year, month, today, -6), toMs: midnight(year, month, today, 1) };
		case 'month':
			return { fromMs: midnight(year, month, 1), toMs: midnight(year, month, today, 1) };
		case 'last_month':
			return { fromMs: midnight(year, month - 1, 1), toMs: midnight(year, month, 1) };
		case 'custom': {
			const from = parseDate(custom.from);
			const to = parseDate(custom.to);
			if (!from || !to) return null;
			return {
				fromMs: midnight(from.year, from.monthIndex, from.day),
				toMs: midnight(to.year, to.monthIndex, to.day, 1)
			};
		}
	}
}
