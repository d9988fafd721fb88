// Types of the two hosts the page can run in; see $lib/api/bridge.ts.
declare global {
	interface TarvelMessageHandler {
		postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
	}

	interface Window {
		webkit?: { messageHandlers?: { tarvel?: TarvelMessageHandler } };
	}

	namespace App {}
}

export {};
