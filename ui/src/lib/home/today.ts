import type { ReportRange } from '$lib/api/types';

/**
 * Today from local midnight to the next local midnight. Built from calendar dates rather than by
 * adding 24 hours, so a day on which the clock moves for daylight saving still counts whole.
 */
export function todayRange(now: Date): ReportRange {
	const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
	const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
	return { fromMs: start.getTime(), toMs: end.getTime() };
}
