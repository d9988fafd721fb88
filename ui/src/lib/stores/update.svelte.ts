import type { UpdatePort } from '$lib/api/adapters/update';
import type { UpdateStatusDto } from '$lib/api/types';

export class UpdateStore {
	status = $state<UpdateStatusDto | null>(null);

	constructor(readonly port: UpdatePort) {}

	async load(): Promise<void> {
		this.status = await this.port.status();
	}

	async checkNow(): Promise<void> {
		this.status = await this.port.checkNow();
	}

	install() {
		return this.port.install();
	}
}
