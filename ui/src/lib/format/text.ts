/** A typed text as the back end takes an optional one: trimmed, and null when nothing is left. */
export const trimmedOrNull = (text: string): string | null => text.trim() || null;

/** The word for a count: the singular for exactly one, the plural for any other count, zero included. */
export const wordForCount = (count: number, one: string, many: string): string => (count === 1 ? one : many);

/** "1 fila", "3 filas", "0 filas". */
export const countText = (count: number, one: string, many: string): string =>
	`${count} ${wordForCount(count, one, many)}`;
