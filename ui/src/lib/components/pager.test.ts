import { describe, expect, it } from 'vitest';
import { hasNext, nextOffset, pagerNeeded, pagerText, previousOffset } from './pager';

describe('pager', () => {
	it.each([
		{ name: 'the first page of 51', offset: 0, shown: 50, total: 51, text: 'Mostrando 1–50 de 51' },
		{ name: 'the last page of 51', offset: 50, shown: 1, total: 51, text: 'Mostrando 51–51 de 51' },
		{ name: 'a page cut short by a list that shrank', offset: 50, shown: 50, total: 60, text: 'Mostrando 51–60 de 60' }
	])('$name reads "$text"', ({ offset, shown, total, text }) => {
		expect(pagerText(offset, shown, total)).toBe(text);
	});

	it('shows only for more than one page and steps by 50 within the list', () => {
		expect(pagerNeeded(50)).toBe(false);
		expect(pagerNeeded(51)).toBe(true);
		expect([hasNext(0, 51), hasNext(50, 51), hasNext(0, 50)]).toEqual([true, false, false]);
		expect([nextOffset(0), previousOffset(50), previousOffset(30)]).toEqual([50, 0, 0]);
	});
});
