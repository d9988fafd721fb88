import type { AuthPort } from '$lib/api/adapters/auth';
import { errorText } from '$lib/api/error-text';
import { isNotSignedIn, type PageSession } from '$lib/api/session-loss';
import type { GoogleRegistration, Permission, UserDto } from '$lib/api/types';

export type SessionPhase = 'loading' | 'login' | 'ready';

export class AuthStore implements PageSession {
	#user = $state<UserDto | null>(null);
	startupError = $state<string | null>(null);
	initialized = $state(false);
	phase: SessionPhase = $derived(!this.initialized ? 'loading' : this.user ? 'ready' : 'login');
	#session = 0;

	constructor(readonly port: AuthPort) {}

	get user(): UserDto | null {
		return this.#user;
	}

	// Every change of user is a new session: a call's answer is judged by the session it was sent in.
	set user(user: UserDto | null) {
		this.#user = user;
		this.#session += 1;
	}

	get session(): number {
		return this.#session;
	}

	/**
	 * The page keeps its user while the program has that user signed in (a remembered session it takes back
	 * counts) and shows the sign-in form when it has nobody or someone else, or cannot say. An answer that
	 * comes after the page's user changed is not about that user.
	 */
	async confirmSignIn(session: number): Promise<void> {
		const user = this.#user;
		if (session !== this.#session || user === null) return;
		const signedIn = await this.port.restoreSession().catch(() => null);
		if (session === this.#session && signedIn?.id !== user.id) this.user = null;
	}

	/** Never rejects: a failure is kept in `startupError` and calling again starts over. */
	async init(): Promise<void> {
		this.startupError = null;
		try {
			this.user = await this.port.restoreSession();
			this.initialized = true;
		} catch (error) {
			this.startupError = errorText(error);
		}
	}

	can(permission: Permission): boolean {
		return this.user?.permissions.includes(permission) ?? false;
	}

	async login(username: string, password: string, remember: boolean): Promise<UserDto> {
		this.user = await this.port.login(username, password, remember);
		return this.user;
	}

	/**
	 * Signs the page's web user in to the web again, for the web session the program's last start dropped.
	 * The user stays signed in whatever the web answers; should the program have lost the user, the page
	 * follows it to the sign-in.
	 */
	async renewWebSession(password: string): Promise<void> {
		const session = this.#session;
		try {
			await this.port.renewWebSession(password);
		} catch (rejection) {
			if (isNotSignedIn(rejection)) await this.confirmSignIn(session);
			throw rejection;
		}
	}

	async loginWithGoogle(remember: boolean): Promise<UserDto> {
		this.user = await this.port.loginWithGoogle(remember);
		return this.user;
	}

	async registerWithGoogle(registration: GoogleRegistration): Promise<UserDto> {
		this.user = await this.port.registerWithGoogle(registration);
		return this.user;
	}

	/** The page returns to the sign-in screen even when the back end could not be told. */
	async logout(): Promise<void> {
		try {
			await this.port.logout();
		} finally {
			this.user = null;
		}
	}

	/**
	 * A user whom only this terminal knows is not forgotten and stays signed in; a forget that failed on
	 * the way may have signed the user out already: the page follows whoever the program still has.
	 */
	async forgetUser(): Promise<void> {
		try {
			await this.port.forgetUser();
			this.user = null;
		} catch (rejection) {
			this.user = await this.port.restoreSession().catch(() => null);
			throw rejection;
		}
	}
}
