import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore } from './toast.svelte';

beforeEach(() => {
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
});

describe('ToastStore', () => {
	it('success toasts last 4,000 ms and error toasts 7,000 ms, each on its own timer', () => {
		const toasts = new ToastStore();
		toasts.show('Copia creada.');
		toasts.error('No hay impresora predeterminada.');
		expect(toasts.items.map((t) => [t.id, t.kind])).toEqual([
			[1, 'success'],
			[2, 'error']
		]);
		vi.advanceTimersByTime(3999);
		expect(toasts.items).toHaveLength(2);
		vi.advanceTimersByTime(1);
		expect(toasts.items.map((t) => t.id)).toEqual([2]);
		vi.advanceTimersByTime(3000);
		expect(toasts.items).toEqual([]);
	});

	it('dismissing an id that is gone changes nothing', () => {
		const toasts = new ToastStore();
		const id = toasts.show('Guardado.');
		toasts.show('Otro.');
		toasts.dismiss(id);
		const after = toasts.items;
		toasts.dismiss(id);
		vi.advanceTimersByTime(4000);
		expect(toasts.items).toEqual([]);
		expect(after.map((t) => t.message)).toEqual(['Otro.']);
	});
});
