import type { Invoke } from '../bridge';
import type { GoogleRegistration } from '../types';

export function authAdapter(invoke: Invoke) {
	return {
		restoreSession: () => invoke('auth_restore_session', {}),
		login: (username: string, password: string, remember: boolean) =>
			invoke('auth_login', { username, password, remember }),
		renewWebSession: (password: string) => invoke('auth_renew_web_session', { password }),
		loginWithGoogle: (remember: boolean) => invoke('auth_google_login', { remember }),
		registerWithGoogle: (registration: GoogleRegistration) => invoke('auth_google_register', { ...registration }),
		logout: () => invoke('auth_logout', {}),
		forgetUser: () => invoke('auth_forget_user', {})
	};
}

export type AuthPort = ReturnType<typeof authAdapter>;
