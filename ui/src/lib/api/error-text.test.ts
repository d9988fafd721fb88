import { describe, expect, it } from 'vitest';
import { errorText, UNEXPECTED_ERROR } from './error-text';

describe('errorText', () => {
	it.each([
		{ name: 'a back-end refusal', value: { code: 'validation', message: 'Abre la caja antes de vender.' }, text: 'Abre la caja antes de vender.' },
		{ name: 'a shell refusal text', value: 'Comando no permitido.', text: 'Comando no permitido.' },
		{ name: 'an empty text', value: '', text: UNEXPECTED_ERROR },
		{ name: 'an object without message', value: { code: 'internal' }, text: UNEXPECTED_ERROR },
		{ name: 'an empty message', value: { code: 'validation', message: '' }, text: UNEXPECTED_ERROR },
		{ name: 'a message that is not text', value: { message: 42 }, text: UNEXPECTED_ERROR },
		{ name: 'null', value: null, text: UNEXPECTED_ERROR },
		{ name: 'an Error thrown by the page', value: new Error('boom'), text: 'boom' }
	])('$name', ({ value, text }) => {
		expect(errorText(value)).toBe(text);
	});
});
