/**
 * The native modal dialogs on screen, in the order they were shown, which is their order in the
 * browser's top layer. While a modal dialog is open everything outside the topmost one is inert,
 * so what must stay usable above it (the toasts) is drawn inside that dialog.
 */
export class ModalLayers {
	#shown = $state<symbol[]>([]);

	/** The topmost modal dialog, or null while none is open. */
	get top(): symbol | null {
		return this.#shown.at(-1) ?? null;
	}

	shown(layer: symbol): void {
		this.#shown = [...this.#shown.filter((shown) => shown !== layer), layer];
	}

	closed(layer: symbol): void {
		if (this.#shown.includes(layer)) this.#shown = this.#shown.filter((shown) => shown !== layer);
	}
}

export const modalLayers = new ModalLayers();
