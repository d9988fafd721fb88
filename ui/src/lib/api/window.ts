import { shellCall } from './bridge';

/** Asks the shell to act on the window the page lives in. */
export class ShellWindowAdapter {
	minimize = () => shellCall('__window_minimize', {});
	toggleMaximize = () => shellCall('__window_toggle_maximize', {});
	close = () => shellCall('__window_close', {});
	startDragging = () => shellCall('__window_start_dragging', {});
}

/**
 * The title bar's buttons. A window operation that fails has nothing useful to tell the user,
 * so failures end here and the returned promises never reject.
 */
export class WindowControls {
	constructor(readonly port: ShellWindowAdapter) {}

	minimize = () => this.port.minimize().then(ignore, ignore);
	toggleMaximize = () => this.port.toggleMaximize().then(ignore, ignore);
	close = () => this.port.close().then(ignore, ignore);
	startDragging = () => this.port.startDragging().then(ignore, ignore);
}

function ignore(): void {}
