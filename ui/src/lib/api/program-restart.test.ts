import { describe, expect, it, vi } from 'vitest';
import { PROGRAM_UNREACHABLE } from './bridge';
import { runRestartingCall, type RestartWaitDeps } from './program-restart';

/** A program that is away for `awayProbes` probes, then answers (here with a refusal, as a signed-out page gets). */
function restartingProgram(awayProbes: number) {
	let probes = 0;
	const reload = vi.fn();
	const deps: RestartWaitDeps = {
		probe: async () => {
			probes += 1;
			if (probes <= awayProbes) throw PROGRAM_UNREACHABLE;
			throw { code: 'unauthorized', message: 'Inicia sesión para continuar.' };
		},
		pause: () => Promise.resolve(),
		reload
	};
	return { deps, reload, probes: () => probes };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a call that restarts the program', () => {
	it('takes the dropped connection as success, waits for the program to answer again, then reloads', async () => {
		const program = restartingProgram(3);
		void runRestartingCall(() => Promise.reject(PROGRAM_UNREACHABLE), program.deps);
		await vi.waitFor(() => expect(program.reload).toHaveBeenCalledOnce());
		expect(program.probes()).toBe(4);
	});

	it('a refusal is the call’s failure: nothing waits and nothing reloads', async () => {
		const program = restartingProgram(0);
		const refusal = { code: 'validation', message: 'El archivo seleccionado no es una base de TARVEL NOVA válida.' };
		await expect(runRestartingCall(() => Promise.reject(refusal), program.deps)).rejects.toBe(refusal);
		await settle();
		expect(program.probes()).toBe(0);
		expect(program.reload).not.toHaveBeenCalled();
	});
});
