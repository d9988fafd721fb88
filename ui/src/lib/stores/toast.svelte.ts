export type ToastKind = 'success' | 'error';

export interface Toast {
	id: number;
	kind: ToastKind;
	message: string;
}

export const SUCCESS_TOAST_MS = 4000;
export const ERROR_TOAST_MS = 7000;

export class ToastStore {
	items = $state<Toast[]>([]);
	nextId = $state(1);

	show(message: string, kind: ToastKind = 'success', duration = SUCCESS_TOAST_MS): number {
		const id = this.nextId;
		this.nextId += 1;
		this.items = [...this.items, { id, kind, message }];
		setTimeout(() => this.dismiss(id), duration);
		return id;
	}

	error(message: string): number {
		return this.show(message, 'error', ERROR_TOAST_MS);
	}

	dismiss(id: number): void {
		if (this.items.some((toast) => toast.id === id)) {
			this.items = this.items.filter((toast) => toast.id !== id);
		}
	}
}
