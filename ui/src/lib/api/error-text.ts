export const UNEXPECTED_ERROR = 'Ocurrió un error inesperado. Inténtalo de nuevo.';

/**
 * The sentence shown for any rejected call: every page goes through here so that a refusal of
 * the back end ({code, message}), a refusal of the shell (a text) and anything odd read the same.
 * The `code` is deliberately ignored: the back end's message is already the user's sentence.
 */
export function errorText(value: unknown): string {
	if (typeof value === 'string' && value !== '') return value;
	if (typeof value === 'object' && value !== null && 'message' in value) {
		const message = (value as { message: unknown }).message;
		if (typeof message === 'string' && message !== '') return message;
	}
	return UNEXPECTED_ERROR;
}
