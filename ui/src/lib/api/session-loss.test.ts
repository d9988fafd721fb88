import { describe, expect, it } from 'vitest';
import type { AuthPort } from '$lib/api/adapters/auth';
import { AuthStore } from '$lib/stores/auth.svelte';
import { cashierFixture as cashier } from '$lib/stores/user.fixture';
import { PROGRAM_UNREACHABLE, type Invoke } from './bridge';
import { watchingSignIn } from './session-loss';

const NOBODY_SIGNED_IN = { code: 'not_authenticated', message: 'Inicia sesión para continuar.' };

/** A program whose every call is held until the test answers it. */
function heldProgram() {
	const answers: Array<(rejection: unknown) => void> = [];
	const invoke = ((() => new Promise((_, reject) => answers.push(reject))) as unknown) as Invoke;
	return { invoke, refuseNext: (rejection: unknown) => answers.shift()?.(rejection) };
}

/** The page signed in as the cashier, with its calls going to `invoke`. */
async function signedInPage(invoke: Invoke) {
	const auth = new AuthStore({ restoreSession: async () => cashier, login: async () => cashier } as unknown as AuthPort);
	await auth.init();
	return { auth, call: watchingSignIn(invoke, auth) };
}

describe('a call answered while the page shows a user', () => {
	it.each([
		{ name: 'nobody is signed in: the sign-in form comes back', rejection: NOBODY_SIGNED_IN, phase: 'login' },
		{ name: 'a refusal of the user’s rights keeps the user', rejection: { code: 'forbidden', message: 'No.' }, phase: 'ready' },
		{ name: 'a refused entry keeps the user', rejection: { code: 'validation', message: 'Falta el nombre.' }, phase: 'ready' },
		{ name: 'a program out of reach keeps the user', rejection: PROGRAM_UNREACHABLE, phase: 'ready' }
	])('$name', async ({ rejection, phase }) => {
		const program = heldProgram();
		const { auth, call } = await signedInPage(program.invoke);
		const made = call('cash_status', {});
		program.refuseNext(rejection);
		// The page that made the call still says what was not done.
		await expect(made).rejects.toBe(rejection);
		expect(auth.phase).toBe(phase);
	});

	it('a refusal of a call sent before the user signed in again leaves the new sign-in alone', async () => {
		const program = heldProgram();
		const { auth, call } = await signedInPage(program.invoke);
		const before = call('cash_status', {});
		const after = call('cash_status', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		await expect(before).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe('login');

		// The second call was sent under the same lost session; it answers after the user signed in again.
		await auth.login('cajero', 'clave', false);
		program.refuseNext(NOBODY_SIGNED_IN);
		await expect(after).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe('ready');

		const next = call('cash_status', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		await expect(next).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe('login');
	});
});
