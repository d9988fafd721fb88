import type { Invoke } from './bridge';

/** The code of the refusal of a call that needs a signed-in user while nobody is signed in. */
const NOT_SIGNED_IN = 'not_authenticated';

/** The page's sign-in, as far as the calls below need it. */
export interface PageSession {
	/** Changes whenever the page's user does. */
	readonly session: number;
	/**
	 * Asks the program who is signed in and follows its answer, unless the page's user has changed since
	 * `session`. Never rejects.
	 */
	confirmSignIn(session: number): Promise<void>;
}

/** Whether a call was refused because the program has nobody signed in, or nobody the call could act for. */
export function isNotSignedIn(rejection: unknown): boolean {
	return typeof rejection === 'object' && rejection !== null && (rejection as { code?: unknown }).code === NOT_SIGNED_IN;
}

/**
 * Calls that tell the page when the program no longer knows its user. A program stopped and started again
 * under an open page (a crash, a power cut, the service restarted in browser mode) starts with nobody
 * signed in, and the page would go on showing its user while every call is refused.
 *
 * A "not signed in" refusal alone does not say the user is gone: the web's user administration refuses a
 * user who signed in with this till's password, who holds no web session, and a restarted program takes
 * its remembered session back only when asked. So the program is asked who is signed in, and the page
 * keeps its user when the answer is that user. Refusals that arrive while that question is out, or of
 * calls sent before its answer came, wait for it rather than ask again; a refusal of a call sent before the
 * current user signed in says nothing of that user. The call still rejects as it would have, once the page
 * follows the answer, so its own page says what was not done.
 */
export function watchingSignIn(invoke: Invoke, page: PageSession): Invoke {
	let sent = 0;
	let asking: { session: number; answered: Promise<void> } | null = null;
	// The calls numbered up to `upTo` in `session` were sent before the program last answered who is signed in.
	let answered = { session: -1, upTo: 0 };

	function signInRefused(session: number, call: number): Promise<void> {
		if (session !== page.session) return Promise.resolve();
		if (asking?.session === session) return asking.answered;
		if (answered.session === session && call <= answered.upTo) return Promise.resolve();
		const question = {
			session,
			answered: page.confirmSignIn(session).finally(() => {
				answered = { session, upTo: sent };
				if (asking === question) asking = null;
			})
		};
		asking = question;
		return question.answered;
	}

	return async (name, args) => {
		const session = page.session;
		const call = ++sent;
		try {
			return await invoke(name, args);
		} catch (rejection) {
			if (isNotSignedIn(rejection)) await signInRefused(session, call);
			throw rejection;
		}
	};
}
