import { invoke, PROGRAM_UNREACHABLE } from './bridge';

const PROBE_PAUSE_MS = 300;
// A probe the old process accepted but never answered is given up and sent again.
const PROBE_LIMIT_MS = 3000;

export interface RestartWaitDeps {
	/** Any call of the program; its answer, refusal or not, shows the program is there. */
	probe: () => Promise<unknown>;
	pause: (ms: number) => Promise<void>;
	reload: () => void;
}

const defaultDeps: RestartWaitDeps = {
	probe: () => invoke('update_status', {}),
	pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
	reload: () => location.reload()
};

function withinLimit(call: Promise<unknown>, pause: RestartWaitDeps['pause']): Promise<unknown> {
	return Promise.race([call, pause(PROBE_LIMIT_MS).then(() => Promise.reject(PROGRAM_UNREACHABLE))]);
}

/** Resolves once the program answers a call again on the address the page came from. */
export async function untilProgramAnswers(deps: RestartWaitDeps = defaultDeps): Promise<void> {
	for (;;) {
		try {
			await withinLimit(deps.probe(), deps.pause);
			return;
		} catch (rejection) {
			if (rejection !== PROGRAM_UNREACHABLE) return;
		}
		await deps.pause(PROBE_PAUSE_MS);
	}
}

/**
 * Runs a call after which the program restarts itself (a restore or an undo of one). The restarting
 * program drops the page's connection instead of answering; that is the call's success. The page then
 * waits for the new program and loads itself anew, so it shows the sign-in screen over the data the
 * program now holds instead of a workspace whose session is gone. A refusal rejects as any call does.
 * Settles only with a refusal: the page is going away otherwise.
 */
export async function runRestartingCall(call: () => Promise<unknown>, deps: RestartWaitDeps = defaultDeps): Promise<never> {
	try {
		await call();
	} catch (rejection) {
		if (rejection !== PROGRAM_UNREACHABLE) throw rejection;
	}
	await untilProgramAnswers(deps);
	deps.reload();
	return new Promise<never>(() => {});
}
