import { afterEach, describe, expect, it, vi } from 'vitest';
import { localDateText, periodRange, type Period } from './period';

const HOUR = 3_600_000;
const NO_DATES = { from: '', to: '' };

afterEach(() => {
	vi.unstubAllEnvs();
});

/** The range as local date-times of the zone in force, which reads better than milliseconds. */
function localRange(period: Period, now: Date, custom = NO_DATES) {
	const range = periodRange(period, now, custom);
	if (!range) return null;
	const show = (at: number) => `${localDateText(at)} ${new Date(at).toTimeString().slice(0, 5)}`;
	return { from: show(range.fromMs), to: show(range.toMs), hours: (range.toMs - range.fromMs) / HOUR };
}

describe('periodRange in Bogotá', () => {
	it.each([
		{ period: 'today', from: '2025-03-12 00:00', to: '2025-03-13 00:00', hours: 24 },
		{ period: 'yesterday', from: '2025-03-11 00:00', to: '2025-03-12 00:00', hours: 24 },
		{ period: 'week', from: '2025-03-06 00:00', to: '2025-03-13 00:00', hours: 7 * 24 },
		{ period: 'month', from: '2025-03-01 00:00', to: '2025-03-13 00:00', hours: 12 * 24 },
		{ period: 'last_month', from: '2025-02-01 00:00', to: '2025-03-01 00:00', hours: 28 * 24 }
	] as const)('$period', ({ period, from, to, hours }) => {
		vi.stubEnv('TZ', 'America/Bogota');
		// Late in the evening, when the UTC date is already the next day.
		expect(localRange(period, new Date(2025, 2, 12, 22, 30))).toEqual({ from, to, hours });
	});

	it('"Mes pasado" on the 1st of January is the whole December before', () => {
		vi.stubEnv('TZ', 'America/Bogota');
		expect(localRange('last_month', new Date(2026, 0, 1, 0, 5))).toEqual({
			from: '2025-12-01 00:00',
			to: '2026-01-01 00:00',
			hours: 31 * 24
		});
	});

	it('"Otro" covers whole local days, one day when both dates are the same', () => {
		vi.stubEnv('TZ', 'America/Bogota');
		const now = new Date(2025, 2, 12);
		expect(localRange('custom', now, { from: '2025-02-10', to: '2025-02-10' })).toEqual({
			from: '2025-02-10 00:00',
			to: '2025-02-11 00:00',
			hours: 24
		});
		expect(localRange('custom', now, { from: '2024-01-01', to: '2024-12-31' })?.hours).toBe(366 * 24);
		expect(periodRange('custom', now, { from: '', to: '2025-02-10' })).toBeNull();
	});
});

describe('periodRange on days the clock moves for daylight saving', () => {
	it.each([
		{ name: 'spring forward', month: 2, day: 9, from: '2025-03-09 00:00', to: '2025-03-10 00:00', hours: 23 },
		{ name: 'fall back', month: 10, day: 2, from: '2025-11-02 00:00', to: '2025-11-03 00:00', hours: 25 }
	])('"Hoy" on the day of the $name counts the whole day', ({ month, day, from, to, hours }) => {
		vi.stubEnv('TZ', 'America/New_York');
		expect(localRange('today', new Date(2025, month, day, 15))).toEqual({ from, to, hours });
	});

	it('"7 días" across the change is seven local days', () => {
		vi.stubEnv('TZ', 'America/New_York');
		expect(localRange('week', new Date(2025, 2, 12, 9))).toEqual({
			from: '2025-03-06 00:00',
			to: '2025-03-13 00:00',
			hours: 7 * 24 - 1
		});
	});
});
