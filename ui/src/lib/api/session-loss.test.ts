import { describe, expect, it } from 'vitest';
import type { AuthPort } from '$lib/api/adapters/auth';
import type { UserDto } from '$lib/api/types';
import { AuthStore } from '$lib/stores/auth.svelte';
import { cashierFixture as cashier } from '$lib/stores/user.fixture';
import { PROGRAM_UNREACHABLE, type Invoke } from './bridge';
import { watchingSignIn } from './session-loss';

const NOBODY_SIGNED_IN = { code: 'not_authenticated', message: 'Inicia sesión para continuar.' };
/** Lets every answer already given reach its waiters. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const admin: UserDto = { ...cashier, id: 1, username: 'admin', role: 'admin', permissions: ['manage_settings'] };

/**
 * A program whose calls are held until the test answers them. Asked who is signed in, it answers its
 * signed-in user, taking its remembered session back first when it has nobody; `holdAnswers` keeps those
 * answers until `answerQuestions`.
 */
class HeldProgram {
	signedIn: UserDto | null = cashier;
	remembered: UserDto | null = null;
	unreachable = false;
	holdAnswers = false;
	asked = 0;
	#calls: Array<(rejection: unknown) => void> = [];
	#questions: Array<() => void> = [];

	readonly invoke = (() => new Promise((_, reject) => this.#calls.push(reject))) as unknown as Invoke;

	refuseNext(rejection: unknown) {
		this.#calls.shift()?.(rejection);
	}

	answerQuestions() {
		for (const answer of this.#questions.splice(0)) answer();
	}

	readonly port = {
		restoreSession: async () => {
			this.asked += 1;
			if (this.holdAnswers) await new Promise<void>((resolve) => this.#questions.push(resolve));
			if (this.unreachable) throw PROGRAM_UNREACHABLE;
			this.signedIn ??= this.remembered;
			return this.signedIn;
		},
		login: async (username: string) => {
			this.signedIn = username === admin.username ? admin : cashier;
			return this.signedIn;
		}
	} as unknown as AuthPort;
}

/** The page signed in as the cashier, with its calls going to the program. */
async function signedInPage(program: HeldProgram) {
	const auth = new AuthStore(program.port);
	await auth.init();
	program.asked = 0;
	return { auth, call: watchingSignIn(program.invoke, auth) };
}

describe('a call refused as not signed in while the page shows a user', () => {
	it.each([
		{ name: 'the program still has the page’s user: the page stays', signedIn: cashier, phase: 'ready' },
		{
			name: 'the program took the user’s remembered session back: the page stays',
			signedIn: null,
			remembered: cashier,
			phase: 'ready'
		},
		{ name: 'the program has nobody: the sign-in form comes back', signedIn: null, phase: 'login' },
		{ name: 'the program has another user: the sign-in form comes back', signedIn: admin, phase: 'login' },
		{
			name: 'the program cannot be asked: the sign-in form comes back',
			signedIn: cashier,
			unreachable: true,
			phase: 'login'
		}
	])('$name', async ({ signedIn, remembered = null, unreachable = false, phase }) => {
		const program = new HeldProgram();
		const { auth, call } = await signedInPage(program);
		Object.assign(program, { signedIn, remembered, unreachable });
		const made = call('users_list', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		// The page that made the call still says what was not done, once the page follows the answer.
		await expect(made).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe(phase);
		expect(program.asked).toBe(1);
	});

	it.each([
		{ name: 'a refusal of the user’s rights', rejection: { code: 'forbidden', message: 'No.' } },
		{ name: 'a refused entry', rejection: { code: 'validation', message: 'Falta el nombre.' } },
		{ name: 'a program out of reach', rejection: PROGRAM_UNREACHABLE }
	])('$name keeps the user without asking', async ({ rejection }) => {
		const program = new HeldProgram();
		const { auth, call } = await signedInPage(program);
		const made = call('cash_status', {});
		program.refuseNext(rejection);
		await expect(made).rejects.toBe(rejection);
		expect(auth.phase).toBe('ready');
		expect(program.asked).toBe(0);
	});

	it('refusals at once, and of calls sent before the answer, ask once; a call sent after it asks again', async () => {
		const program = new HeldProgram();
		const { auth, call } = await signedInPage(program);
		program.holdAnswers = true;
		const made = [call('users_list', {}), call('cash_status', {}), call('sale_list_current', {})];
		program.refuseNext(NOBODY_SIGNED_IN);
		program.refuseNext(NOBODY_SIGNED_IN);
		const outcomes = made.map((each) => each.catch((rejection: unknown) => rejection));
		await settle();
		expect(program.asked).toBe(1);

		program.answerQuestions();
		expect(await outcomes[0]).toBe(NOBODY_SIGNED_IN);
		expect(await outcomes[1]).toBe(NOBODY_SIGNED_IN);
		// Sent while the question was out, refused after its answer came.
		program.refuseNext(NOBODY_SIGNED_IN);
		expect(await outcomes[2]).toBe(NOBODY_SIGNED_IN);
		expect(program.asked).toBe(1);
		expect(auth.phase).toBe('ready');

		// The users page opened again: its list is refused again, and the program is asked again.
		const again = call('users_list', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		await settle();
		program.answerQuestions();
		await expect(again).rejects.toBe(NOBODY_SIGNED_IN);
		expect(program.asked).toBe(2);
		expect(auth.phase).toBe('ready');
	});

	it('a refusal of a call sent before the user signed in again, or an answer after that, leaves the new user', async () => {
		const program = new HeldProgram();
		const { auth, call } = await signedInPage(program);
		program.signedIn = null;
		const before = call('cash_status', {});
		const after = call('cash_status', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		await expect(before).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe('login');

		// The second call was sent under the lost session; it answers after the user signed in again.
		await auth.login('cajero', 'clave', false);
		program.refuseNext(NOBODY_SIGNED_IN);
		await expect(after).rejects.toBe(NOBODY_SIGNED_IN);
		expect(auth.phase).toBe('ready');
		expect(program.asked).toBe(1);

		// The program is asked, and the user signs out and in as the administrator before it answers.
		program.holdAnswers = true;
		const next = call('cash_status', {});
		program.refuseNext(NOBODY_SIGNED_IN);
		const refused = next.catch((rejection: unknown) => rejection);
		await settle();
		expect(program.asked).toBe(2);
		program.signedIn = null;
		await auth.login('admin', 'clave', false);
		program.answerQuestions();
		expect(await refused).toBe(NOBODY_SIGNED_IN);
		expect(auth.user).toBe(admin);
		expect(auth.phase).toBe('ready');
	});
});
