/** A typed text as the back end takes an optional one: trimmed, and null when nothing is left. */
export const trimmedOrNull = (text: string): string | null => text.trim() || null;
