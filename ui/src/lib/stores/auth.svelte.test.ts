import { describe, expect, it, vi } from 'vitest';
import type { AuthPort } from '$lib/api/adapters/auth';
import type { UserDto } from '$lib/api/types';
import { AuthStore } from './auth.svelte';
import { cashierFixture as cashier } from './user.fixture';

function storeWith(port: Partial<AuthPort>) {
	return new AuthStore(port as AuthPort);
}

describe('AuthStore session phase', () => {
	it.each([
		{ name: 'no remembered session', restore: async () => null, phase: 'login', error: null },
		{ name: 'a remembered session', restore: async () => cashier, phase: 'ready', error: null },
		{
			name: 'a failed restore',
			restore: () => Promise.reject({ code: 'internal', message: 'Ocurrió un error inesperado. Inténtalo de nuevo.' }),
			phase: 'loading',
			error: 'Ocurrió un error inesperado. Inténtalo de nuevo.'
		}
	])('$name ends in phase $phase', async ({ restore, phase, error }) => {
		const store = storeWith({ restoreSession: restore as AuthPort['restoreSession'] });
		expect(store.phase).toBe('loading');
		await store.init();
		expect(store.phase).toBe(phase);
		expect(store.startupError).toBe(error);
	});

	it('a second init clears the start-up error at once and waits again', async () => {
		let answer: (user: UserDto | null) => void = () => {};
		const restoreSession = vi
			.fn<AuthPort['restoreSession']>()
			.mockRejectedValueOnce('Sin datos.')
			.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
		const store = storeWith({ restoreSession });
		await store.init();
		expect(store.startupError).toBe('Sin datos.');
		const retry = store.init();
		expect(store.startupError).toBeNull();
		expect(store.phase).toBe('loading');
		answer(null);
		await retry;
		expect(store.phase).toBe('login');
	});

	it('permissions come from the signed-in user only', async () => {
		const store = storeWith({ login: async () => cashier });
		expect(store.can('sell')).toBe(false);
		await store.login('cajero', 'clave', true);
		expect(store.can('sell')).toBe(true);
		expect(store.can('manage_settings')).toBe(false);
	});

	it('a failed logout still returns to the sign-in screen', async () => {
		const refusal = { code: 'internal', message: 'x' };
		const store = storeWith({ restoreSession: async () => cashier, logout: () => Promise.reject(refusal) });
		await store.init();
		await expect(store.logout()).rejects.toBe(refusal);
		expect(store.user).toBeNull();
		expect(store.phase).toBe('login');
	});

	it.each([
		{ name: 'refused, the user still signed in', afterwards: async () => cashier, phase: 'ready' },
		{ name: 'failed after the sign-out', afterwards: async () => null, phase: 'login' },
		{ name: 'failed, the program not answering', afterwards: () => Promise.reject('x'), phase: 'login' }
	])('a forget $name ends in phase $phase', async ({ afterwards, phase }) => {
		const refusal = {
			code: 'validation',
			message: 'No se puede olvidar tu usuario: solo este equipo lo conoce y no podrías volver a ingresar.'
		};
		const restoreSession = vi
			.fn<AuthPort['restoreSession']>()
			.mockResolvedValueOnce(cashier)
			.mockImplementationOnce(afterwards as AuthPort['restoreSession']);
		const store = storeWith({ restoreSession, forgetUser: () => Promise.reject(refusal) });
		await store.init();
		await expect(store.forgetUser()).rejects.toBe(refusal);
		expect(store.phase).toBe(phase);
	});

	it('a forgotten user returns to the sign-in screen', async () => {
		const store = storeWith({ restoreSession: async () => cashier, forgetUser: async () => null });
		await store.init();
		await store.forgetUser();
		expect(store.phase).toBe('login');
	});

	it('a refused sign-in leaves the user as it was', async () => {
		const store = storeWith({ login: () => Promise.reject('no') });
		await expect(store.login('x', 'y', false)).rejects.toBe('no');
		expect(store.user).toBeNull();
	});

	it.each([
		{ name: 'accepted', renew: async () => cashier, user: cashier },
		{ name: 'refused for a wrong password', renew: () => Promise.reject({ code: 'invalid_credentials' }), user: cashier },
		{ name: 'left unanswered by the web', renew: () => Promise.reject({ code: 'internal' }), user: cashier },
		{
			name: 'refused, the program having nobody signed in',
			renew: () => Promise.reject({ code: 'not_authenticated' }),
			user: null
		}
	])('a web sign-in again $name keeps the user the program has', async ({ renew, user }) => {
		const restoreSession = vi.fn<AuthPort['restoreSession']>().mockResolvedValueOnce(cashier).mockResolvedValueOnce(null);
		const store = storeWith({ restoreSession, renewWebSession: renew as AuthPort['renewWebSession'] });
		await store.init();
		const session = store.session;
		await store.renewWebSession('clave-web').catch(() => undefined);
		expect(store.user).toEqual(user);
		expect(store.session === session).toBe(user !== null);
	});
});
