/** Rows per page of the product and stock lists. */
export const LIST_PAGE_SIZE = 50;

/** "Mostrando 1–50 de 51"; `shown` is the number of rows on screen. */
export function pagerText(offset: number, shown: number, total: number): string {
	return `Mostrando ${offset + 1}–${Math.min(offset + shown, total)} de ${total}`;
}

export const pagerNeeded = (total: number) => total > LIST_PAGE_SIZE;
export const previousOffset = (offset: number) => Math.max(0, offset - LIST_PAGE_SIZE);
export const nextOffset = (offset: number) => offset + LIST_PAGE_SIZE;
export const hasNext = (offset: number, total: number) => offset + LIST_PAGE_SIZE < total;
