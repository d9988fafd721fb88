import { describe, expect, it, vi } from 'vitest';
import type { UsersPort } from '$lib/api/adapters/users';
import type { UserDto } from '$lib/api/types';
import { UsersStore } from './users.svelte';

const ana: UserDto = { id: 7, username: 'ana', displayName: 'Ana', role: 'cashier', active: true, permissions: [], signsInThroughWeb: true };

describe('UsersStore.setActive', () => {
	it.each([
		{ name: 'accepted', setActive: async () => null, active: false },
		{ name: 'refused', setActive: () => Promise.reject('La API rechazó la operación.'), active: true }
	])('the list changes only when the web accepted it ($name)', async ({ setActive, active }) => {
		const store = new UsersStore({ list: async () => [ana], setActive } as unknown as UsersPort);
		await store.load();
		await store.setActive(store.users[0]!).catch(() => undefined);
		expect(store.users[0]!.active).toBe(active);
	});
});

describe('UsersStore.load', () => {
	it.each([
		{
			name: 'a refusal for want of a web session is told apart',
			refusal: { code: 'not_authenticated', message: 'Inicia sesión para continuar.' },
			withoutWebSession: true,
			loadFailure: null,
			listShown: false
		},
		{
			name: "a web out of reach is told in the program's words",
			refusal: { code: 'internal', message: 'Ocurrió un error inesperado. Inténtalo de nuevo.' },
			withoutWebSession: false,
			loadFailure: 'Ocurrió un error inesperado. Inténtalo de nuevo.',
			listShown: false
		},
		{
			name: 'a till without the web API shows an empty list',
			refusal: { code: 'validation', message: 'La administración de usuarios requiere conexión con la web.' },
			withoutWebSession: false,
			loadFailure: null,
			listShown: true
		},
		{
			name: 'any other refusal of the web is told',
			refusal: { code: 'validation', message: 'La API rechazó la operación.' },
			withoutWebSession: false,
			loadFailure: 'La API rechazó la operación.',
			listShown: false
		}
	])('$name, and drops the earlier list', async ({ refusal, withoutWebSession, loadFailure, listShown }) => {
		const list = vi
			.fn<UsersPort['list']>()
			.mockResolvedValueOnce([ana])
			.mockRejectedValueOnce(refusal)
			.mockResolvedValueOnce([ana]);
		const store = new UsersStore({ list } as unknown as UsersPort);
		await store.load();
		await store.load();
		expect(store.users).toEqual([]);
		expect(store.withoutWebSession).toBe(withoutWebSession);
		expect(store.loadFailure).toBe(loadFailure);
		expect(store.listShown).toBe(listShown);
		// The next list that comes is shown again.
		await store.load();
		expect(store.withoutWebSession).toBe(false);
		expect(store.loadFailure).toBeNull();
		expect(store.listShown).toBe(true);
		expect(store.users).toEqual([ana]);
	});

	it('shows no list until the web gave one', async () => {
		let answer: (users: UserDto[]) => void = () => {};
		const store = new UsersStore({ list: () => new Promise((resolve) => (answer = resolve)) } as unknown as UsersPort);
		expect(store.listShown).toBe(false);
		const loaded = store.load();
		expect(store.listShown).toBe(false);
		answer([ana]);
		await loaded;
		expect(store.listShown).toBe(true);
	});
});
