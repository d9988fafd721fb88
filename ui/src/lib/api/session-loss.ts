import type { Invoke } from './bridge';

/** The code of the refusal of a call that needs a signed-in user while nobody is signed in. */
const NOT_SIGNED_IN = 'not_authenticated';

/** The page's sign-in, as far as the calls below need it. */
export interface PageSession {
	/** Changes whenever the page's user does. */
	readonly session: number;
	/** A call sent during `session` was answered that nobody is signed in to the program. */
	sessionLost(session: number): void;
}

function isNotSignedIn(rejection: unknown): boolean {
	return typeof rejection === 'object' && rejection !== null && (rejection as { code?: unknown }).code === NOT_SIGNED_IN;
}

/**
 * Calls that tell the page when the program no longer knows its user. A program stopped and started again
 * under an open page (a crash, a power cut, the service restarted in browser mode) starts with nobody
 * signed in, and the page would go on showing its user while every call is refused. A refusal of a call
 * sent before the current user signed in says nothing of that user, which is why the session it was sent
 * in goes along. The call still rejects as it would have, so its own page says what was not done.
 */
export function watchingSignIn(invoke: Invoke, page: PageSession): Invoke {
	return async (name, args) => {
		const session = page.session;
		try {
			return await invoke(name, args);
		} catch (rejection) {
			if (isNotSignedIn(rejection)) page.sessionLost(session);
			throw rejection;
		}
	};
}
